<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hu" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Beállítások</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>Névjegy</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Kilépés</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Súgó</translation>
    </message>
    <message>
        <source>on</source>
        <translation>BE</translation>
    </message>
    <message>
        <source>off</source>
        <translation>KI</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>BE</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>KI</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Védelem</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Csatlakozás…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Mégse</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automatikus</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Nincs használatban virtuális hely</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Hogyan működik?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Szolgáltatási feltételek</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Visszajelzés</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Szeretnénk tudni, mit gondol a Velmoráról. A visszajelzése segít jobbá tenni.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Bezárás</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Hiba történt</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Nem sikerült letölteni a kiszolgáló beállításait. Ellenőrizze az internetkapcsolatot, és próbálja újra.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Nincs internetkapcsolat</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Ellenőrizze az internetkapcsolatot, és próbálja újra.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Kész</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Előfizetését nem sikerült ellenőrizni. Jelentkezzen be újra.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Igen</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Kapcsolatfelvétel az ügyfélszolgálattal</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Ügyfélszolgálat</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Próbálja újra</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Újra</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Frissítés most</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Később</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Újracsatlakozás most</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Követés elleni védelem</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>A webhelyek és a hirdetők követhetik Önt böngészés közben.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>A webhelyek és a hirdetők nem követhetik Önt böngészés közben.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>A követés elleni védelem letiltja azokat a követőket és követő sütiket, amelyekkel a hirdetők és az elemző szolgáltatások webhelyről webhelyre követik Önt. A letiltás a Velmora szerverein történik, ezért csak akkor működik, amikor a Velmora be van kapcsolva. A számláló mutatja, hány követési kísérletet tiltott le; a Trace Atlas, ahol elérhető, megmutatja, mely követők próbálták követni Önt és mely webhelyeken.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Böngészésvédelem</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Nincs védelme a gyanús és kártékony webhelyek ellen.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Jelenleg védve van a gyanús és kártékony webhelyek ellen.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>A böngészésvédelem letiltja azokat a webhelyeket, amelyekről ismert, hogy kártevőt terjesztenek, csalnak vagy személyes adatokat lopnak. A webhelyek ellenőrzése a Velmora szerverein történik, ezért a védelem csak akkor működik, amikor a Velmora be van kapcsolva. A számláló mutatja, hány ártalmas webhelyet tiltott le Önnek.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>A Velmora bekapcsolása óta letiltott követési kísérletek.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>LETILTOTT KÖVETÉSI KÍSÉRLETEK</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Letiltott kártékony webhelyek:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Letiltott követési kísérletek:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Ez a funkció most nincs használatban, mert a Velmora KI van kapcsolva.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 kísérlet</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Naplózás leállítása</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>További információ</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Még nincs adat</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Naplózás: még %1</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>A Trace Atlas fut.&lt;br/&gt;&lt;br/&gt;Még nincs adat. Böngésszen egy kicsit, majd térjen vissza az eredményekért.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Ha látni szeretné, hogyan követik, indítson 24 órás naplózást, és böngésszen a weben!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Kapcsolja BE a Velmorát a naplózás indításához.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Üdvözli a Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>A Trace Atlas megmutatja, ki próbálja követni Önt böngészés közben.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Tovább</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Bezárás</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Kihagyás</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Így működik</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Indítson 24 órás naplózást, és böngésszen a szokásos módon. A térkép minden csomópontja egy meglátogatott webhely vagy egy letiltott követő.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Új naplózás indítása</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Nézze meg a Trace Atlasban, mely követési kísérleteket tiltotta le Önnek a Velmora.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Ismeretlen webhely vagy alkalmazás</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>Az elmúlt %1 órában nem történt rögzített követési kísérlet. Indít új naplózást?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 követési kísérlet olyan webhelyről vagy alkalmazásból érkezett, amelyet nem tudtunk azonosítani.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Törli a bejegyzéseket?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Biztosan törli a letiltott követési kísérletek bejegyzéseit?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Igen, törlés</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Nem, megtartom</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>%1. lépés / 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>A naplózás befejeződött</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>A Trace Atlas befejezte a rögzítést. Nézze meg, ki próbálta követni!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Ossza meg az eredményeit</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Az én Trace Atlas-eredményeim</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>A Velmora Trace Atlas megmutatja, ki próbálja követni Önt az interneten.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Nézd meg, ki próbált követni az interneten – Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Nézd meg, ki próbált követni</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>A Velmora Trace Atlas megmutatja, ki próbál követni az interneten. Próbáld ki te is: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Próbálja ki valós idejű térképünket az Ön elleni követési kísérletekről!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>A Trace Atlas külön ablakban nyílik meg.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Trace Atlas megjelenítése</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Követés – top 5</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Rögzítés leállítása</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Rögzítés indítása</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>leggyakoribb követők</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>leggyakoribb webhelyek</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>A Trace Atlas rögzít: még %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>A Trace Atlas szünetel: még %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>A rögzítés szünetel. A folytatáshoz kapcsolja be a védelmet.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>További információk</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>A Trace Atlas befejezte a rögzítést</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>A rögzítés szünetel. &lt;a href='#'&gt;A folytatáshoz kapcsolja BE a Velmorát…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Ettől a követőtől letiltott követési kísérletek:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Letiltott követési kísérletek:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Letiltott látogatások ezen a kártékony webhelyen:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Kijelölt letiltott követő</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Kijelölt webhely</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Kijelölt kártékony webhely</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Megosztás</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Exportálás</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Törlés</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>Tévesen letiltott URL? &lt;a href='#'&gt;Jelezze nekünk&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>A Velmora névjegye</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Verzió: %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. Minden jog fenntartva.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Adatvédelmi irányelvek</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Külső gyártók szoftverei</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>A Velmora a következő külső szoftvereket használja.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Kattintson egy névre a licenc elolvasásához.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Licencfeltételek</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Látogasson el támogatási oldalunkra</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Támogatási eszköz futtatása</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Kövessen minket a Twitteren</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>GYIK és Velmora-közösség</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Nem tud e-mailt küldeni, amikor a Velmora be van kapcsolva?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Letiltja a követőket</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Letiltja a kártékony webhelyeket</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Privát keresés</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Privát keresés</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Keressen a weben követés nélkül</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>A privát keresés Önnél tartja a kereséseit: nincs előzmény, nincs profilalkotás és nincs célzott hirdetés.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Mutassa meg, hogyan</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>FORGALOM VÉDVE</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>LETILTOTT KÁRTÉKONY WEBHELYEK</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Nincs csatlakozva</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Csatlakozva</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Kapcsolat bontva</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Csatlakozás ide: %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>A Velmora KI van kapcsolva. A kapcsolata nem védett.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>A Velmora BE van kapcsolva. A kapcsolata védett.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Vissza a Velmorához</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Vissza a súgóhoz</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Vissza a névjegyhez</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Javasolt hely</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Minden hely</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Görgessen a továbbiakért</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>A Velmora titkosított alagúton át a választott hely egyik szerverére küldi az internetforgalmát, így a webhelyek azt a helyet látják az Öné helyett. Egy helyet a listában rákattintva választhat ki: ha a Velmora be van kapcsolva, a kapcsolata azonnal oda kerül át, különben a Velmora a következő bekapcsoláskor oda kapcsolódik. A javasolt helyet a Velmora választja Önnek, a földgömb pedig megmutatja, hol van a választott hely.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Kilépés a Velmorából</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Ha kilép a Velmorából, a kapcsolata már nem lesz védett. Biztosan kilép?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>A Velmora továbbra is fut</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>A Velmora a háttérben tovább fut. A tálcaikonnal újra megnyithatja.</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_tb</source>
        <translation>%1 TB</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_gb</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_mb</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_kb</source>
        <translation>%1 kB</translation>
    </message>
    <message>
        <source>desktop_location_set_btn</source>
        <translation>Hely: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>A Velmora megnyitása</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Mondja el a véleményét</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Köszönöm, nem</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Kitöltöm a kérdőívet</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>A Velmora készen áll. Nyissa meg a tálcaikonnal.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Kezdjük</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Egyetlen gomb a biztonságos és privát internethasználathoz és a letiltott tartalmak eléréséhez</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Védje a magánszféráját egyetlen kattintással.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Elfogadom a &lt;a href='%1'&gt;szolgáltatási feltételeket&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Nyomja meg a nagy gombot a VPN BEKAPCSOLÁSÁHOZ – elrejti IP-címét, helyét és böngészését mindenki elől – az internetszolgáltatója és mi előlünk is!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Nyomja meg itt, ha módosítani szeretné virtuális helyét. Így elérheti az adott országban elérhető szolgáltatásokat, webhelyeket és videókat.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Bejelentkezés a hálózatba</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Ez a hálózat bejelentkezést kér, mielőtt a Velmora csatlakozhatna. Jelentkezzen be a böngészőben, és a Velmora automatikusan csatlakozik.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>KOMPATIBILITÁSI MÓD</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Kompatibilitási mód bekapcsolva</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>A Velmora nem tudta rendesen megrajzolni az ablakát, ezért most lassabb, kompatibilis módot használ. Indítsa újra a Velmorát a normál mód újbóli kipróbálásához.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>A Velmora újraindítása</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Legutóbbi helyek:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Legutóbbi helyek</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Automatikus hely</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Vissza a beállításokhoz</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Kapcsoljon ki minden más VPN-kapcsolatot</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Kapcsolja ki a(z) %1 Privacy VPN-t a Velmora VPN-hez való csatlakozáshoz.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Értem</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Segítsen a termék fejlesztésében &lt;a href='%1'&gt;nem személyes használati adatok&lt;/a&gt; küldésével.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Kapcsolat és állapot</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>A Velmora automatikusan elindul a számítógép újraindításakor</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>A Velmora indításkor automatikusan bekapcsolja a védelmet</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Nyelvi beállítások</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Kapcsolódási értesítések megjelenítése</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Megbízható hálózatok</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>A Velmora megbízható hálózatokon nem csatlakozik automatikusan.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Mentés</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Szolgáltatás fejlesztése</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>VPN-protokollok</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Válassza ki a Velmora által használt VPN-protokollt.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Ezen az eszközön csak az OpenVPN érhető el.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Megbízhatóbban működik különböző hálózatokon. Az UDP-t részesíti előnyben, tartalékként TCP-t használ.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Általában lassabb, mint az OpenVPN UDP, de használható ott, ahol az UDP rosszul működik.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Valamivel nagyobb kapcsolati sebességet érhet el.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Megjegyzés: az operációs rendszer követelményei miatt a DNS-kérések IKEv2-vel való csatlakozáskor megkerülhetik a VPN-alagutat.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Az alkalmazás nem található</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>A(z) %1 alkalmazás nem található. Lehet, hogy eltávolították.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Válasszon alkalmazást, amely megkerüli a VPN-t</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Alkalmazások</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Kiválasztás</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Automatikus killswitch – Megszakítja az internetkapcsolatot, ha a VPN-kapcsolat megszakad</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Megbízható hálózatok</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>A Velmora megbízható hálózatokon nem csatlakozik automatikusan</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Akkor érhető el, ha a killswitch be van jelölve</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Megbízható hálózatok</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>VPN-protokoll</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>VPN-protokoll módosítása</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>A VPN-t megkerülő alkalmazások (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>A kiválasztott alkalmazások forgalma nem a VPN-en keresztül halad</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Alkalmazások kiválasztása</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>További alkalmazások hozzáadása</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>VPN MEGKERÜLÉSE</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Válassza ki a VPN-t megkerülő alkalmazásokat</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>ALKALMAZÁSOK HOZZÁADÁSA</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Válassza ki a VPN-t megkerülő alkalmazásokat</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>VPN MEGKERÜLÉSÉNEK MEGERŐSÍTÉSE</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>A kiválasztott alkalmazások megkerülik a VPN-t</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>VPN megkerülésének megerősítése</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Ezeknek az alkalmazásoknak a forgalmát nem védi a VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>A VPN-t megkerülő alkalmazások (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Fájlböngészőben kiválasztott alkalmazások (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Ismert alkalmazások listája (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Kevesebb</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Összes megjelenítése</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Alkalmazások kiválasztása fájlböngészővel</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Milyen alkalmazást keres?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Új frissítés érhető el</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Elérhető a Velmora új verziója (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Letöltés</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Most nem</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Elérhető a Velmora új verziója, de újabb operációs rendszert igényel.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>A frissítés ellenőrzése sikertelen</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>A letöltött frissítést nem sikerült ellenőrizni, ezért nem lett telepítve.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>A frissítés sikertelen</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>A frissítést nem sikerült elindítani. Próbálja újra később.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Frissítések keresése</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Utolsó ellenőrzés:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Frissítések keresése…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>A Velmora naprakész.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>Új frissítés érhető el.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>A telepítés sikertelen</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>A frissítést nem sikerült telepíteni. Próbálja újra később.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>A frissítést nem sikerült telepíteni. Indítsa újra a számítógépet, és próbálja újra.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Frissítés telepítve</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>A Velmora frissítése sikerült.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>A Velmora frissült. A frissítés befejezéséhez indítsa újra a számítógépet.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Hiba</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Végzetes hiba</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Hiba</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Újratelepítés</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Jelentés küldése</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Rendszergazdai jogok szükségesek</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>A Velmora szolgáltatást újra kell indítani. Ehhez rendszergazdai jogok szükségesek.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Szolgáltatás újraindítása</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Az illesztőprogram telepítése sikertelen</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>A hálózati illesztőprogramot nem sikerült telepíteni. Telepítse újra a Velmorát.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Ismeretlen hiba történt.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>A Velmora nem tud kommunikálni a szolgáltatásával. Indítsa újra a számítógépet.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Nincs hely</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>A helyek listáját nem sikerült betölteni. Ellenőrizze az internetkapcsolatot.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>A VPN nem indítható el</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>A hálózati beállításokat nem sikerült módosítani. Indítsa újra a számítógépet, és próbálja újra.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Támogatási cikk megjelenítése</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Nincs levelezőprogram</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Nincs beállítva alapértelmezett levelezőprogram. Írjon nekünk ide: %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>A Velmora nem tudta létrehozni az ablakát.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>A Velmora még kompatibilitási módban sem tudta megrajzolni az ablakát. Frissítse a videokártya illesztőprogramját.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Rendszerkonfigurációs hiba</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>A rendszer konfigurációja megakadályozza a Velmora működését. Forduljon az ügyfélszolgálathoz.</translation>
    </message>
</context>
</TS>

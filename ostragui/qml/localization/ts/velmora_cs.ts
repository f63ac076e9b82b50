<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Nastavení</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>O aplikaci</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Ukončit</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Nápověda</translation>
    </message>
    <message>
        <source>on</source>
        <translation>ZAP</translation>
    </message>
    <message>
        <source>off</source>
        <translation>VYP</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>ZAP</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>VYP</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Ochrana</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Připojování…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Zrušit</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automaticky</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Nepoužívá se žádné virtuální umístění</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Jak to funguje?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Podmínky služby</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Zpětná vazba</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Rádi bychom slyšeli, co si o Velmora myslíte. Vaše zpětná vazba nám pomáhá ho zlepšovat.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Zavřít</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Něco se pokazilo</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Konfiguraci serveru se nepodařilo stáhnout. Zkontrolujte připojení k internetu a zkuste to znovu.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Žádné připojení k internetu</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Zkontrolujte připojení k internetu a zkuste to znovu.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Hotovo</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Vaše předplatné se nepodařilo ověřit. Přihlaste se prosím znovu.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Ano</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Kontaktovat podporu</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Podpora</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Zkusit znovu</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Opakovat</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Aktualizovat nyní</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Později</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Znovu připojit</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Ochrana před sledováním</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Weby a inzerenti vás mohou při procházení sledovat.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Weby a inzerenti vás při procházení nemohou sledovat.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>Ochrana před sledováním blokuje sledovací prvky a cookies, kterými vás inzerenti a analytické služby sledují z webu na web. Blokování probíhá na serverech Velmory, takže funguje jen tehdy, když je Velmora zapnutá. Počítadlo ukazuje, kolik pokusů o sledování bylo zablokováno; Trace Atlas, je-li k dispozici, ukazuje, které sledovací prvky se vás pokusily sledovat a na kterých webech.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Ochrana prohlížení</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Nejste chráněni před podezřelými a škodlivými weby.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Momentálně jste chráněni před podezřelými a škodlivými weby.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>Ochrana prohlížení blokuje weby, o kterých je známo, že šíří malware, podvádějí nebo kradou osobní údaje. Weby se kontrolují na serverech Velmory, takže ochrana funguje jen tehdy, když je Velmora zapnutá. Počítadlo ukazuje, kolik škodlivých webů vám bylo zablokováno.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Zablokované pokusy o sledování od zapnutí Velmora.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>ZABLOKOVANÉ POKUSY O SLEDOVÁNÍ</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Zablokované škodlivé weby:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Zablokované pokusy o sledování:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Tato funkce se teď nepoužívá, protože Velmora je VYPNUTÝ.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 pokus</numerusform>
            <numerusform>%1 pokusů</numerusform>
            <numerusform>%1 pokusů</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Zastavit záznam</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Další informace</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Zatím žádná data</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Záznam: zbývá %1</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas běží.&lt;br/&gt;&lt;br/&gt;Zatím žádná data. Chvíli procházejte web a pak se vraťte pro výsledky.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Chcete-li zjistit, jak jste sledováni, spusťte 24hodinový záznam a procházejte web!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Zapněte Velmora a spusťte záznam.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Vítejte v Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas ukazuje, kdo se vás snaží sledovat při procházení webu.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Další</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Zavřít</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Přeskočit</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Jak to funguje</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Spusťte 24hodinový záznam a procházejte jako obvykle. Každý uzel na mapě je navštívený web nebo zablokovaný sledovač.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Spustit nový záznam</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Podívejte se v Trace Atlas, jaké pokusy o sledování za vás Velmora zablokoval.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Neznámý web nebo aplikace</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>Za posledních %1 hodin nebyly zaznamenány žádné pokusy o sledování. Spustit nový záznam?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 pokus o sledování pocházel z webu nebo aplikace, kterou se nepodařilo identifikovat.</numerusform>
            <numerusform>%1 pokusů o sledování pocházelo z webů nebo aplikací, které se nepodařilo identifikovat.</numerusform>
            <numerusform>%1 pokusů o sledování pocházelo z webů nebo aplikací, které se nepodařilo identifikovat.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Vymazat záznamy?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Opravdu chcete vymazat záznamy zablokovaných pokusů o sledování?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Ano, vymazat</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Ne, ponechat</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Krok %1 ze 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Záznam dokončen</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas dokončil nahrávání. Podívejte se, kdo se vás snažil sledovat!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Sdílejte své výsledky</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Moje výsledky v Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas ukazuje, kdo se vás snaží sledovat online.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Podívej se, kdo se mě snažil sledovat online – Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Podívej se, kdo se mě snažil sledovat</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas ukazuje, kdo se tě snaží sledovat online. Vyzkoušej to sám: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Vyzkoušejte naši mapu pokusů o sledování v reálném čase!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas se otevře v samostatném okně.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Zobrazit Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Top 5 sledování</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Zastavit nahrávání</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Spustit nahrávání</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>nejčastější sledovače</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>nejčastější weby</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas nahrává: zbývá %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas pozastaven: zbývá %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Nahrávání je pozastaveno. Pokračujte zapnutím ochrany.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Další informace</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas dokončil nahrávání</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Nahrávání je pozastaveno. &lt;a href='#'&gt;Pokračujte zapnutím Velmora…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Zablokované pokusy o sledování tímto sledovačem:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Zablokované pokusy o sledování:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Zablokované návštěvy tohoto škodlivého webu:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Vybraný zablokovaný sledovač</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Vybraný web</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Vybraný škodlivý web</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Sdílet</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Exportovat</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Odstranit</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>Zablokována nesprávná adresa URL? &lt;a href='#'&gt;Dejte nám vědět&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>O aplikaci Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Verze %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. Všechna práva vyhrazena.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Zásady ochrany osobních údajů</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Software třetích stran</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora používá následující software třetích stran.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Kliknutím na název si přečtete jeho licenci.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Licenční podmínky</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Navštivte naše stránky podpory</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Spustit nástroj podpory</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Sledujte nás na Twitteru</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>Časté dotazy a komunita Velmora</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Nemůžete odesílat e-maily, když je Velmora zapnutý?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Blokuje sledovače</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Blokuje škodlivé weby</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Soukromé vyhledávání</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Soukromé vyhledávání</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Hledejte na webu, aniž byste byli sledováni</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>Soukromé vyhledávání si vaše hledání nechává pro vás: žádná historie, žádné profilování a žádné cílené reklamy.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Ukažte mi jak</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>PROVOZ CHRÁNĚN</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>ZABLOKOVANÉ ŠKODLIVÉ WEBY</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Nepřipojeno</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Připojeno</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Odpojeno</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Připojování k %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora je VYPNUTÝ. Vaše připojení není chráněno.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora je ZAPNUTÝ. Vaše připojení je chráněno.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Zpět do Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Zpět do nápovědy</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Zpět na O aplikaci</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Doporučené umístění</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Všechna umístění</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Posuňte pro další</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora posílá váš internetový provoz šifrovaným tunelem na server v umístění, které zvolíte, takže weby vidí toto umístění místo vašeho. Umístění zvolíte kliknutím v seznamu: když je Velmora zapnutá, vaše připojení se tam přesune hned, jinak se tam Velmora připojí při příštím zapnutí. Doporučené umístění pro vás vybírá Velmora a glóbus ukazuje, kde zvolené umístění leží.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Ukončit Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Pokud Velmora ukončíte, vaše připojení už nebude chráněno. Chcete ho ukončit?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora stále běží</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora dál běží na pozadí. Znovu ho otevřete ikonou v oznamovací oblasti.</translation>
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
        <translation>Umístění: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Otevřít Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Řekněte nám svůj názor</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Ne, děkuji</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Vyplnit průzkum</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora je připraven. Otevřete ho ikonou v oznamovací oblasti.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Začněme</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Jedno tlačítko pro bezpečí a soukromí online a přístup k blokovanému obsahu</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Chraňte své soukromí jedním kliknutím.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Souhlasím s &lt;a href='%1'&gt;podmínkami služby&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Stisknutím velkého tlačítka ZAPNETE VPN – skryje vaši IP adresu, umístění a procházení před všemi – včetně vašeho poskytovatele internetu a nás!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Stiskněte zde, pokud chcete změnit virtuální umístění. Získáte přístup ke službám, webům a videím dostupným jen v dané zemi.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Přihlásit se k síti</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Tato síť vyžaduje přihlášení, než se Velmora může připojit. Přihlaste se v prohlížeči a Velmora se připojí automaticky.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>REŽIM KOMPATIBILITY</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Režim kompatibility je zapnutý</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora měl potíže s vykreslením okna a nyní používá pomalejší, kompatibilní způsob. Restartujte Velmora a zkuste znovu normální režim.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Restartovat Velmora</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Nedávná umístění:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Nedávná umístění</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Automatické umístění</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Zpět do Nastavení</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Vypněte všechna ostatní připojení VPN</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Vypněte %1 Privacy VPN, abyste se mohli připojit k Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Rozumím</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Pomozte nám zlepšit produkt odesíláním &lt;a href='%1'&gt;neosobních údajů o používání&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Připojení a stav</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora se spustí automaticky po restartu počítače</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora při spuštění automaticky zapne ochranu</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Nastavení jazyka</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Zobrazovat oznámení o připojení</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Důvěryhodné sítě</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>V důvěryhodných sítích se Velmora nepřipojuje automaticky.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Uložit</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Zlepšit službu</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>Protokoly VPN</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Vyberte protokol VPN, který Velmora používá.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Na tomto zařízení je k dispozici jen OpenVPN.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Funguje spolehlivěji v různých sítích. Upřednostňuje UDP a jako zálohu používá TCP.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Obvykle pomalejší než OpenVPN UDP, ale funguje v sítích, kde UDP nefunguje dobře.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Může dosáhnout o něco vyšší rychlosti připojení.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Poznámka: kvůli požadavkům systému mohou dotazy DNS při připojení přes IKEv2 obejít tunel VPN.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Aplikace nebyla nalezena</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>Aplikace %1 nebyla nalezena. Možná byla odebrána.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Vyberte aplikaci, která bude obcházet VPN</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Aplikace</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Vybrat</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Automatický killswitch – Přeruší připojení k internetu, pokud se připojení VPN přeruší</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Důvěryhodné sítě</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>V důvěryhodných sítích se Velmora nepřipojuje automaticky</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>K dispozici, když je zaškrtnutý killswitch</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Důvěryhodné sítě</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>Protokol VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Změnit protokol VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Aplikace obcházející VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Provoz vybraných aplikací neprochází přes VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Vybrat aplikace</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Přidat další aplikace</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>OBCHÁZENÍ VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Vyberte aplikace, které budou obcházet VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>PŘIDAT APLIKACE</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Vyberte aplikace, které budou obcházet VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>POTVRDIT OBCHÁZENÍ VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>Vybrané aplikace budou obcházet VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Potvrdit obcházení VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Provoz těchto aplikací není chráněn VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Aplikace obcházející VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Aplikace vybrané v prohlížeči souborů (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Seznam známých aplikací (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Zobrazit méně</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Zobrazit vše</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Vybrat aplikace v prohlížeči souborů</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Jakou aplikaci hledáte?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>K dispozici je nová aktualizace</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>K dispozici je nová verze Velmora (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Stáhnout</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Teď ne</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>K dispozici je nová verze Velmora, ale vyžaduje novější operační systém.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Kontrola aktualizace selhala</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>Staženou aktualizaci se nepodařilo ověřit a nebyla nainstalována.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Aktualizace selhala</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>Aktualizaci se nepodařilo spustit. Zkuste to později.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Vyhledat aktualizace</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Naposledy zkontrolováno:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Hledání aktualizací…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora je aktuální.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>K dispozici je nová aktualizace.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Instalace selhala</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>Aktualizaci se nepodařilo nainstalovat. Zkuste to později.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>Aktualizaci se nepodařilo nainstalovat. Restartujte počítač a zkuste to znovu.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Aktualizace nainstalována</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora byl úspěšně aktualizován.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora byl aktualizován. Dokončete aktualizaci restartováním počítače.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Chyba</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Závažná chyba</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Chyba</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Přeinstalovat</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Odeslat hlášení</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Jsou potřeba oprávnění správce</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Službu Velmora je třeba restartovat. To vyžaduje oprávnění správce.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Restartovat službu</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Instalace ovladače selhala</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Síťový ovladač se nepodařilo nainstalovat. Přeinstalujte Velmora.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Došlo k neznámé chybě.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora nemůže komunikovat se svou službou. Restartujte počítač.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Žádné umístění</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>Seznam umístění se nepodařilo načíst. Zkontrolujte připojení k internetu.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>VPN se nepodařilo spustit</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>Nastavení sítě se nepodařilo změnit. Restartujte počítač a zkuste to znovu.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Zobrazit článek podpory</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Žádný e-mailový program</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Není nastaven žádný výchozí e-mailový program. Napište nám na %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora nemohl vytvořit své okno.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora nemohl vykreslit své okno, ani v režimu kompatibility. Aktualizujte ovladač grafické karty.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Chyba konfigurace systému</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>Konfigurace vašeho systému brání Velmora ve funkci. Kontaktujte podporu.</translation>
    </message>
</context>
</TS>

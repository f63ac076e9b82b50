<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fi" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Asetukset</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>Tietoja</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Lopeta</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Ohje</translation>
    </message>
    <message>
        <source>on</source>
        <translation>PÄÄLLÄ</translation>
    </message>
    <message>
        <source>off</source>
        <translation>POIS</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>PÄÄLLÄ</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>POIS</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Suojaus</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Yhdistetään…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Peruuta</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automaattinen</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Virtuaalista sijaintia ei ole käytössä</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Miten tämä toimii?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Käyttöehdot</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Palaute</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Haluaisimme kuulla, mitä pidät Velmorasta. Palautteesi auttaa meitä parantamaan sitä.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Sulje</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Jokin meni vikaan</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Palvelimen asetuksia ei voitu ladata. Tarkista internetyhteys ja yritä uudelleen.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Ei internetyhteyttä</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Tarkista internetyhteys ja yritä uudelleen.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Valmis</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Tilaustasi ei voitu vahvistaa. Kirjaudu sisään uudelleen.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Kyllä</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Ota yhteyttä tukeen</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Tuki</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Yritä uudelleen</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Toista</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Päivitä nyt</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Myöhemmin</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Yhdistä uudelleen nyt</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Seurannan esto</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Verkkosivustot ja mainostajat voivat seurata sinua selatessasi.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Verkkosivustot ja mainostajat eivät voi seurata sinua selatessasi.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>Seurannan esto estää seurantatyökalut ja seurantaevästeet, joilla mainostajat ja analytiikkapalvelut seuraavat sinua sivustolta toiselle. Esto tapahtuu Velmoran palvelimilla, joten se toimii vain, kun Velmora on päällä. Laskuri näyttää, kuinka monta seurantayritystä on estetty; Trace Atlas näyttää, kun se on käytettävissä, mitkä seurantatyökalut yrittivät seurata sinua ja millä sivustoilla.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Selaussuojaus</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Et ole suojattu epäilyttäviltä ja haitallisilta verkkosivustoilta.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Olet tällä hetkellä suojattu epäilyttäviltä ja haitallisilta verkkosivustoilta.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>Selaussuojaus estää verkkosivustot, joiden tiedetään levittävän haittaohjelmia, huijaavan tai varastavan henkilötietoja. Sivustot tarkistetaan Velmoran palvelimilla, joten suojaus toimii vain, kun Velmora on päällä. Laskuri näyttää, kuinka monta haitallista sivustoa sinulta on estetty.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Estetyt seurantayritykset siitä lähtien, kun otit Velmoran käyttöön.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>ESTETYT SEURANTAYRITYKSET</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Estetyt haitalliset sivustot:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Estetyt seurantayritykset:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Tämä toiminto ei ole nyt käytössä, koska Velmora on POIS päältä.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 yritys</numerusform>
            <numerusform>%1 yritystä</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Lopeta kirjaus</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Lue lisää</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Ei vielä tietoja</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Kirjaus: %1 jäljellä</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas on käynnissä.&lt;br/&gt;&lt;br/&gt;Ei vielä tietoja. Selaa verkkoa hetki ja palaa katsomaan tuloksia.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Näet, miten sinua seurataan, kun aloitat 24 tunnin kirjauksen ja selaat verkkoa!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Kytke Velmora PÄÄLLE aloittaaksesi kirjauksen.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Tervetuloa Trace Atlasiin</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas näyttää, kuka yrittää seurata sinua, kun selaat verkkoa.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Seuraava</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Sulje</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Ohita</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Näin se toimii</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Aloita 24 tunnin kirjaus ja selaa tavalliseen tapaan. Jokainen kartan solmu on vierailemasi sivusto tai estetty seurantapalvelu.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Aloita uusi kirjaus</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Katso Trace Atlasista, mitkä seurantayritykset Velmora on estänyt puolestasi.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Tuntematon verkkosivusto tai sovellus</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>Viimeisten %1 tunnin aikana ei tallentunut seurantayrityksiä. Aloitetaanko uusi kirjaus?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 seurantayritys tuli verkkosivustolta tai sovelluksesta, jota emme pystyneet tunnistamaan.</numerusform>
            <numerusform>%1 seurantayritystä tuli verkkosivustoilta tai sovelluksista, joita emme pystyneet tunnistamaan.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Tyhjennetäänkö tiedot?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Haluatko varmasti tyhjentää estettyjen seurantayritysten tiedot?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Kyllä, tyhjennä</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Ei, säilytä</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Vaihe %1/2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Kirjaus päättyi</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas lopetti tallennuksen. Katso, kuka yritti seurata sinua!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Jaa tuloksesi</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Trace Atlas -tulokseni</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas näyttää, kuka yrittää seurata sinua verkossa.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Katso, kuka yritti seurata minua verkossa – Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Katso, kuka yritti seurata minua</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas näyttää, kuka yrittää seurata sinua verkossa. Kokeile itse: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Kokeile reaaliaikaista karttaamme sinuun kohdistuvista seurantayrityksistä!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas avautuu erilliseen ikkunaan.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Näytä Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Seurannan top 5</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Lopeta tallennus</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Aloita tallennus</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>yleisimmät seurantapalvelut</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>yleisimmät sivustot</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas tallentaa: %1 jäljellä</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas on tauolla: %1 jäljellä</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Tallennus on tauolla. Ota suojaus käyttöön jatkaaksesi.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Lisätietoja</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas lopetti tallennuksen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Tallennus on tauolla. &lt;a href='#'&gt;Kytke Velmora PÄÄLLE jatkaaksesi…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Tämän seurantapalvelun estetyt seurantayritykset:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Estetyt seurantayritykset:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Estetyt käynnit tällä haitallisella sivustolla:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Valittu estetty seurantapalvelu</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Valittu sivusto</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Valittu haitallinen sivusto</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Jaa</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Vie</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Poista</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>Estettiinkö väärä URL? &lt;a href='#'&gt;Kerro meille&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>Tietoja Velmorasta</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Versio %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. Kaikki oikeudet pidätetään.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Tietosuojakäytäntö</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Kolmannen osapuolen ohjelmistot</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora käyttää seuraavia kolmannen osapuolen ohjelmistoja.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Lue lisenssi napsauttamalla nimeä.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Lisenssiehdot</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Käy tukisivustollamme</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Suorita tukityökalu</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Seuraa meitä Twitterissä</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>Usein kysytyt kysymykset ja Velmora-yhteisö</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Etkö voi lähettää sähköpostia, kun Velmora on päällä?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Estää seurantapalvelut</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Estää haitalliset sivustot</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Yksityinen haku</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Yksityinen haku</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Hae verkosta ilman seurantaa</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>Yksityinen haku pitää hakusi omana tietonasi: ei hakuhistoriaa, ei profilointia eikä kohdennettuja mainoksia.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Näytä miten</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>LIIKENNE SUOJATTU</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>HAITALLISIA SIVUSTOJA ESTETTY</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Ei yhdistetty</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Yhdistetty</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Yhteys katkaistu</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Yhdistetään kohteeseen %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora on POIS päältä. Yhteytesi ei ole suojattu.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora on PÄÄLLÄ. Yhteytesi on suojattu.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Takaisin Velmoraan</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Takaisin ohjeeseen</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Takaisin tietoihin</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Ehdotettu sijainti</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Kaikki sijainnit</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Vieritä nähdäksesi lisää</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora ohjaa internetliikenteesi salatun tunnelin kautta valitsemasi sijainnin palvelimelle, joten verkkosivustot näkevät sen sijainnin omasi sijaan. Valitse sijainti napsauttamalla sitä luettelossa: kun Velmora on päällä, yhteytesi siirtyy sinne heti, muuten Velmora yhdistää sinne, kun seuraavan kerran kytket sen päälle. Ehdotettu sijainti on se, jonka Velmora valitsee puolestasi, ja maapallo näyttää, missä valitsemasi sijainti on.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Sulje Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Jos suljet Velmoran, yhteytesi ei ole enää suojattu. Haluatko sulkea sen?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora on yhä käynnissä</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora jatkaa toimintaansa taustalla. Avaa se uudelleen ilmaisinalueen kuvakkeesta.</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_tb</source>
        <translation>%1 Tt</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_gb</source>
        <translation>%1 Gt</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_mb</source>
        <translation>%1 Mt</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_kb</source>
        <translation>%1 kt</translation>
    </message>
    <message>
        <source>desktop_location_set_btn</source>
        <translation>Sijainti: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Avaa Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Kerro mielipiteesi</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Ei kiitos</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Vastaa kyselyyn</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora on valmis. Avaa se ilmaisinalueen kuvakkeesta.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Aloitetaan</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Yksi painike turvalliseen ja yksityiseen verkon käyttöön ja estetyn sisällön avaamiseen</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Suojaa yksityisyytesi yhdellä napsautuksella.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Hyväksyn &lt;a href='%1'&gt;käyttöehdot&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Paina isoa painiketta kytkeäksesi VPN:n PÄÄLLE – se piilottaa IP-osoitteesi, sijaintisi ja selauksesi kaikilta – myös internetpalveluntarjoajaltasi ja meiltä!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Paina tästä, jos haluat vaihtaa virtuaalista sijaintiasi. Näin pääset palveluihin, sivustoille ja videoihin, jotka ovat saatavilla vain siinä maassa.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Kirjaudu verkkoon</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Tämä verkko vaatii kirjautumisen, ennen kuin Velmora voi muodostaa yhteyden. Kirjaudu selaimessa, niin Velmora yhdistää automaattisesti.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>YHTEENSOPIVUUSTILA</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Yhteensopivuustila on käytössä</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmoralla oli vaikeuksia piirtää ikkunansa, ja se käyttää nyt hitaampaa, yhteensopivaa tapaa. Käynnistä Velmora uudelleen kokeillaksesi normaalia tilaa.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Käynnistä Velmora uudelleen</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Viimeisimmät sijainnit:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Viimeisimmät sijainnit</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Automaattinen sijainti</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Takaisin asetuksiin</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Poista kaikki muut VPN-yhteydet käytöstä</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Poista %1 Privacy VPN käytöstä, jotta voit yhdistää Velmora VPN:ään.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Selvä</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Auta meitä parantamaan tuotetta lähettämällä &lt;a href='%1'&gt;ei-henkilökohtaisia käyttötietoja&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Yhteys ja tila</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora käynnistyy automaattisesti, kun käynnistät tietokoneen uudelleen</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora ottaa suojauksen käyttöön automaattisesti käynnistyessään</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Kieliasetukset</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Näytä yhteysilmoitukset</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Luotetut verkot</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>Velmora ei yhdistä automaattisesti luotetuissa verkoissa.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Tallenna</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Paranna palvelua</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>VPN-protokollat</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Valitse VPN-protokolla, jota Velmora käyttää.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Tässä laitteessa on käytettävissä vain OpenVPN.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Toimii luotettavammin erilaisissa verkoissa. Suosii UDP:tä ja käyttää TCP:tä varalla.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Yleensä hitaampi kuin OpenVPN UDP, mutta toimii verkoissa, joissa UDP ei toimi hyvin.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Voi tarjota hieman suuremman yhteysnopeuden.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Huomautus: käyttöjärjestelmän vaatimusten vuoksi DNS-kyselyt voivat ohittaa VPN-tunnelin, kun yhdistetään IKEv2:lla.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Sovellusta ei löytynyt</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>Sovellusta %1 ei löytynyt. Se on ehkä poistettu.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Valitse sovellus, joka ohittaa VPN:n</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Sovellukset</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Valitse</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Automaattinen killswitch – Katkaise internetyhteys, jos VPN-yhteys katkeaa</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Luotetut verkot</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>Velmora ei yhdistä automaattisesti luotetuissa verkoissa</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Käytettävissä, kun killswitch on valittu</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Luotetut verkot</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>VPN-protokolla</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Vaihda VPN-protokollaa</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>VPN:n ohittavat sovellukset (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Valittujen sovellusten liikenne ei kulje VPN:n kautta</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Valitse sovellukset</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Lisää sovelluksia</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>VPN:N OHITUS</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Valitse sovellukset, jotka ohittavat VPN:n</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>LISÄÄ SOVELLUKSIA</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Valitse sovellukset, jotka ohittavat VPN:n</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>VAHVISTA VPN:N OHITUS</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>Valitut sovellukset ohittavat VPN:n</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Vahvista VPN:n ohitus</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Näiden sovellusten liikenne ei ole VPN:n suojaama.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>VPN:n ohittavat sovellukset (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Tiedostoselaimella valitut sovellukset (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Tunnettujen sovellusten luettelo (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Näytä vähemmän</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Näytä kaikki</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Valitse sovelluksia tiedostoselaimella</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Mitä sovellusta etsit?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Uusi päivitys saatavilla</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Velmorasta on saatavilla uusi versio (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Lataa</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Ei nyt</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Velmorasta on saatavilla uusi versio, mutta se vaatii uudemman käyttöjärjestelmän.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Päivityksen tarkistus epäonnistui</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>Ladattua päivitystä ei voitu vahvistaa, eikä sitä asennettu.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Päivitys epäonnistui</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>Päivitystä ei voitu käynnistää. Yritä myöhemmin uudelleen.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Tarkista päivitykset</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Tarkistettu viimeksi:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Tarkistetaan päivityksiä…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora on ajan tasalla.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>Uusi päivitys on saatavilla.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Asennus epäonnistui</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>Päivitystä ei voitu asentaa. Yritä myöhemmin uudelleen.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>Päivitystä ei voitu asentaa. Käynnistä tietokone uudelleen ja yritä uudelleen.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Päivitys asennettu</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora päivitettiin onnistuneesti.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora päivitettiin. Käynnistä tietokone uudelleen päivityksen viimeistelemiseksi.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Virhe</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Vakava virhe</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Virhe</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Asenna uudelleen</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Lähetä raportti</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Järjestelmänvalvojan oikeudet tarvitaan</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Velmora-palvelu on käynnistettävä uudelleen. Se vaatii järjestelmänvalvojan oikeudet.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Käynnistä palvelu uudelleen</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Ohjaimen asennus epäonnistui</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Verkko-ohjainta ei voitu asentaa. Asenna Velmora uudelleen.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Tapahtui tuntematon virhe.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora ei saa yhteyttä palveluunsa. Käynnistä tietokone uudelleen.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Ei sijaintia</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>Sijaintiluetteloa ei voitu ladata. Tarkista internetyhteys.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>VPN:ää ei voitu käynnistää</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>Verkkoasetuksia ei voitu muuttaa. Käynnistä tietokone uudelleen ja yritä uudelleen.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Näytä tukiartikkeli</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Ei sähköpostiohjelmaa</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Oletussähköpostiohjelmaa ei ole määritetty. Kirjoita meille osoitteeseen %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora ei voinut luoda ikkunaansa.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora ei voinut piirtää ikkunaansa edes yhteensopivuustilassa. Päivitä näytönohjaimen ajuri.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Järjestelmän määritysvirhe</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>Järjestelmäsi määritykset estävät Velmoraa toimimasta. Ota yhteyttä tukeen.</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Instellingen</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>Over</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Afsluiten</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>on</source>
        <translation>AAN</translation>
    </message>
    <message>
        <source>off</source>
        <translation>UIT</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>AAN</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>UIT</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Bescherming</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Verbinding maken…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Annuleren</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Geen virtuele locatie in gebruik</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Hoe werkt dit?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Servicevoorwaarden</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Feedback geven</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>We horen graag wat u van Velmora vindt. Uw feedback helpt ons het te verbeteren.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Sluiten</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Er is iets misgegaan</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>De serverconfiguratie kon niet worden gedownload. Controleer uw internetverbinding en probeer het opnieuw.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Geen internetverbinding</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Controleer uw internetverbinding en probeer het opnieuw.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Gereed</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Uw abonnement kon niet worden gecontroleerd. Meld u opnieuw aan.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Contact opnemen met support</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Ondersteuning</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Opnieuw proberen</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Nogmaals</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Nu bijwerken</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Later opnieuw</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Nu opnieuw verbinden</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Trackingbescherming</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Websites en adverteerders kunnen u volgen terwijl u surft.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Websites en adverteerders kunnen u niet volgen terwijl u surft.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>Trackingbescherming blokkeert de trackers en trackingcookies waarmee adverteerders en analysediensten u van site naar site volgen. Het blokkeren gebeurt op de servers van Velmora, dus het werkt alleen zolang Velmora aan staat. De teller toont hoeveel trackingpogingen zijn geblokkeerd; Trace Atlas laat, waar beschikbaar, zien welke trackers u probeerden te volgen en op welke sites.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Surfbescherming</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>U bent niet beschermd tegen verdachte en schadelijke websites.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>U bent momenteel beschermd tegen verdachte en schadelijke websites.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>Surfbescherming blokkeert websites waarvan bekend is dat ze malware verspreiden, oplichten of persoonlijke gegevens stelen. De websites worden gecontroleerd op de servers van Velmora, dus de bescherming werkt alleen zolang Velmora aan staat. De teller toont hoeveel schadelijke websites voor u zijn geblokkeerd.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Geblokkeerde trackingpogingen sinds u Velmora hebt ingeschakeld.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>GEBLOKKEERDE TRACKINGPOGINGEN</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Geblokkeerde schadelijke sites:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Geblokkeerde trackingpogingen:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Deze functie wordt momenteel niet gebruikt omdat Velmora UIT staat.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 poging</numerusform>
            <numerusform>%1 pogingen</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Logboek stoppen</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Meer informatie</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Nog geen gegevens</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Logboek: nog %1</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas is actief.&lt;br/&gt;&lt;br/&gt;Nog geen gegevens. Surf wat op het web en kom terug voor de resultaten.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Start een logboek van 24 uur en surf op het web om te zien hoe u wordt gevolgd!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Zet Velmora AAN om het logboek te starten.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Welkom bij Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas laat zien wie u probeert te volgen terwijl u op het web surft.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Volgende</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Sluiten</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Overslaan</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Zo werkt het</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Start een logboek van 24 uur en surf zoals gewoonlijk. Elk knooppunt op de kaart is een bezochte site of een geblokkeerde tracker.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Nieuw logboek starten</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Bekijk in Trace Atlas welke trackingpogingen Velmora voor u heeft geblokkeerd.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Onbekende website of app</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>Er zijn de afgelopen %1 uur geen trackingpogingen vastgelegd. Nieuw logboek starten?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 trackingpoging kwam van een website of app die we niet konden herkennen.</numerusform>
            <numerusform>%1 trackingpogingen kwamen van websites of apps die we niet konden herkennen.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Gegevens wissen?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Weet u zeker dat u de gegevens van geblokkeerde trackingpogingen wilt wissen?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Ja, wissen</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Nee, bewaren</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Stap %1 van 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Logboek voltooid</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas is klaar met opnemen. Bekijk wie u probeerde te volgen!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Deel uw resultaten</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Mijn resultaten van Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas laat zien wie u online probeert te volgen.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Kijk wie mij online probeerde te volgen met Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Kijk wie mij probeerde te volgen</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas laat zien wie je online probeert te volgen. Probeer het zelf: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Probeer onze realtime kaart van trackingpogingen op u!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas wordt in een apart venster geopend.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Trace Atlas weergeven</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Tracking top 5</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Opname stoppen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Opname starten</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>toptrackers</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>topsites</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas neemt op: nog %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas gepauzeerd: nog %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Opname gepauzeerd. Schakel de bescherming in om verder te gaan.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Meer info</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas is klaar met opnemen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Opname gepauzeerd. &lt;a href='#'&gt;Zet Velmora AAN om verder te gaan…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Geblokkeerde trackingpogingen van deze tracker:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Geblokkeerde trackingpogingen:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Geblokkeerde bezoeken aan deze schadelijke site:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Geselecteerde geblokkeerde tracker</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Geselecteerde site</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Geselecteerde schadelijke site</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Delen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Exporteren</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Verwijderen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>Verkeerde URL geblokkeerd? &lt;a href='#'&gt;Laat het ons weten&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>Over Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Versie %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. Alle rechten voorbehouden.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Privacybeleid</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Software van derden</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora gebruikt de volgende software van derden.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Klik op een naam om de licentie te lezen.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Licentievoorwaarden</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Bezoek onze supportsite</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Supporttool uitvoeren</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Volg ons op Twitter</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>Veelgestelde vragen en Velmora-community</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Kunt u geen e-mail verzenden als Velmora aan staat?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Blokkeert trackers</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Blokkeert schadelijke sites</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Privé zoeken</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Privé zoeken</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Zoek op het web zonder gevolgd te worden</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>Privé zoeken houdt uw zoekopdrachten voor uzelf: geen zoekgeschiedenis, geen profilering en geen gerichte advertenties.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Laat zien hoe</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>VERKEER BESCHERMD</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>SCHADELIJKE SITES GEBLOKKEERD</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Niet verbonden</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Verbonden</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Verbinding verbroken</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Verbinding maken met %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora staat UIT. Uw verbinding is niet beschermd.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora staat AAN. Uw verbinding is beschermd.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Terug naar Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Terug naar Help</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Terug naar Over</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Voorgestelde locatie</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Alle locaties</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Scroll voor meer</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora stuurt uw internetverkeer door een versleutelde tunnel naar een server op de locatie die u kiest, zodat websites die locatie zien in plaats van de uwe. Klik op een locatie in de lijst om die te kiezen: staat Velmora aan, dan gaat uw verbinding er meteen naartoe; anders maakt Velmora er verbinding mee zodra u het weer aanzet. De voorgestelde locatie is de locatie die Velmora voor u kiest, en de wereldbol laat zien waar uw gekozen locatie ligt.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Velmora afsluiten</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Als u Velmora afsluit, is uw verbinding niet meer beschermd. Wilt u afsluiten?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora is nog actief</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora blijft op de achtergrond actief. Open het opnieuw via het pictogram in het systeemvak.</translation>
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
        <translation>Locatie: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Velmora openen</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Vertel ons wat u ervan vindt</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Nee, bedankt</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Doe mee aan de enquête</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora is klaar. Open het via het pictogram in het systeemvak.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Aan de slag</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Eén knop om online veilig en privé te blijven en toegang te krijgen tot geblokkeerde inhoud</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Bescherm uw privacy met één klik.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Ik ga akkoord met de &lt;a href='%1'&gt;servicevoorwaarden&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Druk op de grote knop om de VPN AAN te zetten – zo worden uw IP-adres, locatie en surfgedrag voor iedereen verborgen – ook voor uw internetprovider en voor ons!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Druk hier als u uw virtuele locatie wilt wijzigen. Zo krijgt u toegang tot diensten, websites en video's die alleen in dat land beschikbaar zijn.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Aanmelden bij het netwerk</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Voor dit netwerk moet u zich aanmelden voordat Velmora verbinding kan maken. Meld u aan in uw browser en Velmora maakt automatisch verbinding.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>COMPATIBILITEITSMODUS</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Compatibiliteitsmodus ingeschakeld</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora had moeite om zijn venster te tekenen en gebruikt nu een langzamere, compatibele manier. Start Velmora opnieuw om de normale modus opnieuw te proberen.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Velmora opnieuw starten</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Recente locaties:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Recente locaties</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Automatische locatie</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Terug naar Instellingen</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Schakel alle andere VPN-verbindingen uit</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Schakel %1 Privacy VPN uit om verbinding te maken met Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Begrepen</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Help ons het product te verbeteren door &lt;a href='%1'&gt;niet-persoonlijke gebruiksgegevens&lt;/a&gt; te verzenden.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Verbinding en status</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora start automatisch wanneer u uw computer opnieuw opstart</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora schakelt de bescherming automatisch in bij het starten</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Taalinstellingen</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Verbindingsmeldingen weergeven</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Vertrouwde netwerken</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>Velmora maakt in vertrouwde netwerken niet automatisch verbinding.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Opslaan</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Service verbeteren</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>VPN-protocollen</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Selecteer het VPN-protocol dat Velmora gebruikt.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Op dit apparaat is alleen OpenVPN beschikbaar.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Werkt betrouwbaarder in verschillende netwerken. Geeft de voorkeur aan UDP en valt terug op TCP.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Meestal trager dan OpenVPN UDP, maar bruikbaar in netwerken waar UDP slecht werkt.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Kan iets hogere verbindingssnelheden halen.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Opmerking: door eisen van het besturingssysteem kunnen DNS-verzoeken de VPN-tunnel omzeilen tijdens het verbinden met IKEv2.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Toepassing niet gevonden</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>De toepassing %1 is niet gevonden. Misschien is ze verwijderd.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Selecteer een toepassing die de VPN omzeilt</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Toepassingen</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Selecteren</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Automatische killswitch – Verbreek de internetverbinding als de VPN-verbinding wegvalt</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Vertrouwde netwerken</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>Velmora maakt in vertrouwde netwerken niet automatisch verbinding</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Beschikbaar als de killswitch is aangevinkt</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Vertrouwde netwerken</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>VPN-protocol</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>VPN-protocol wijzigen</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Toepassingen die de VPN omzeilen (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Verkeer van de geselecteerde toepassingen gaat niet via de VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Apps selecteren</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Meer toepassingen toevoegen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>VPN OMZEILEN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Selecteer toepassingen die de VPN omzeilen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>TOEPASSINGEN TOEVOEGEN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Selecteer toepassingen die de VPN omzeilen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>VPN OMZEILEN BEVESTIGEN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>Geselecteerde toepassingen omzeilen de VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>VPN omzeilen bevestigen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Verkeer van deze toepassingen wordt niet door de VPN beschermd.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Toepassingen die de VPN omzeilen (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Via de bestandsbrowser geselecteerde toepassingen (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Lijst met bekende toepassingen (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Minder weergeven</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Alles weergeven</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Toepassingen selecteren via de bestandsbrowser</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Welke toepassing zoekt u?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Nieuwe update beschikbaar</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Er is een nieuwe versie van Velmora beschikbaar (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Downloaden</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Niet nu</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Er is een nieuwe versie van Velmora beschikbaar, maar daarvoor is een nieuwer besturingssysteem nodig.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Controle van update mislukt</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>De gedownloade update kon niet worden gecontroleerd en is niet geïnstalleerd.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Update mislukt</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>De update kon niet worden gestart. Probeer het later opnieuw.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Controleren op updates</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Laatst gecontroleerd:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Controleren op updates…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora is up-to-date.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>Er is een nieuwe update beschikbaar.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Installatie mislukt</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>De update kon niet worden geïnstalleerd. Probeer het later opnieuw.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>De update kon niet worden geïnstalleerd. Start uw computer opnieuw op en probeer het opnieuw.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Update geïnstalleerd</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora is bijgewerkt.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora is bijgewerkt. Start uw computer opnieuw op om de update te voltooien.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Fout</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Onherstelbare fout</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Fout</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Opnieuw installeren</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Rapport verzenden</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Beheerdersrechten nodig</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>De Velmora-service moet opnieuw worden gestart. Daarvoor zijn beheerdersrechten nodig.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Service opnieuw starten</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Installatie van stuurprogramma mislukt</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Het netwerkstuurprogramma kon niet worden geïnstalleerd. Installeer Velmora opnieuw.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Er is een onbekende fout opgetreden.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora kan niet communiceren met zijn service. Start uw computer opnieuw op.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Geen locatie</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>De lijst met locaties kon niet worden geladen. Controleer uw internetverbinding.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>VPN kon niet worden gestart</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>De netwerkinstellingen konden niet worden gewijzigd. Start uw computer opnieuw op en probeer het opnieuw.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Supportartikel weergeven</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Geen e-mailprogramma</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Er is geen standaard e-mailprogramma ingesteld. Schrijf ons op %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora kon zijn venster niet maken.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora kon zijn venster niet tekenen, zelfs niet in de compatibiliteitsmodus. Werk uw grafische stuurprogramma bij.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Fout in systeemconfiguratie</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>Uw systeemconfiguratie verhindert dat Velmora werkt. Neem contact op met support.</translation>
    </message>
</context>
</TS>

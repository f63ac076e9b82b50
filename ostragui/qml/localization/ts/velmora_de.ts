<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>on</source>
        <translation>EIN</translation>
    </message>
    <message>
        <source>off</source>
        <translation>AUS</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>EIN</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>AUS</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Schutz</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Verbindung wird hergestellt…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Kein virtueller Standort in Verwendung</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Wie funktioniert das?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Nutzungsbedingungen</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Rückmeldung</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Wir würden gern erfahren, was Sie von Velmora halten. Ihr Feedback hilft uns, es zu verbessern.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Etwas ist schiefgelaufen</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Die Serverkonfiguration konnte nicht heruntergeladen werden. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Keine Internetverbindung</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Ihr Abonnement konnte nicht überprüft werden. Bitte melden Sie sich erneut an.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Support kontaktieren</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Kundendienst</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Jetzt aktualisieren</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Später</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Jetzt neu verbinden</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Tracking-Schutz</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Websites und Werbetreibende können Sie beim Surfen verfolgen.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Websites und Werbetreibende werden daran gehindert, Sie beim Surfen zu verfolgen.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>Der Tracking-Schutz blockiert Tracker und Tracking-Cookies, mit denen Werbetreibende und Analysedienste Ihnen von Website zu Website folgen. Das Blockieren geschieht auf den Servern von Velmora und wirkt daher nur, solange Velmora eingeschaltet ist. Der Zähler zeigt, wie viele Tracking-Versuche blockiert wurden; Trace Atlas zeigt, wo verfügbar, welche Tracker Ihnen auf welchen Websites folgen wollten.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Surfschutz</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Sie sind nicht vor verdächtigen und schädlichen Websites geschützt.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Sie sind derzeit vor verdächtigen und schädlichen Websites geschützt.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>Der Surfschutz blockiert Websites, die bekanntermaßen Schadsoftware verbreiten, betrügen oder persönliche Daten stehlen. Die Websites werden auf den Servern von Velmora geprüft, daher wirkt der Schutz nur, solange Velmora eingeschaltet ist. Der Zähler zeigt, wie viele schädliche Websites für Sie blockiert wurden.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Blockierte Tracking-Versuche, seit Sie Velmora eingeschaltet haben.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>BLOCKIERTE TRACKING-VERSUCHE</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Blockierte schädliche Websites:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Blockierte Tracking-Versuche:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Diese Funktion ist derzeit nicht aktiv, weil Velmora ausgeschaltet ist.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 Versuch</numerusform>
            <numerusform>%1 Versuche</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Protokollierung beenden</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Mehr erfahren</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Noch keine Daten</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Protokollierung: noch %1</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas läuft.&lt;br/&gt;&lt;br/&gt;Noch keine Daten. Surfen Sie ein wenig im Web und sehen Sie sich dann die Ergebnisse an.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Um zu sehen, wie Sie verfolgt werden, starten Sie ein 24-Stunden-Protokoll und surfen Sie im Web!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Schalten Sie Velmora EIN, um die Protokollierung zu starten.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Willkommen bei Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas zeigt, wer versucht, Sie beim Surfen zu verfolgen.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>So funktioniert es</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Starten Sie ein 24-Stunden-Protokoll und surfen Sie wie gewohnt. Jeder Knoten auf der Karte ist eine besuchte Website oder ein blockierter Tracker.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Neues Protokoll starten</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Sehen Sie in Trace Atlas, welche Tracking-Versuche Velmora für Sie blockiert hat.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Unbekannte Website oder App</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>In den letzten %1 Stunden wurden keine Tracking-Versuche aufgezeichnet. Neues Protokoll starten?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 Tracking-Versuch stammte von einer Website oder App, die wir nicht erkennen konnten.</numerusform>
            <numerusform>%1 Tracking-Versuche stammten von Websites oder Apps, die wir nicht erkennen konnten.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Aufzeichnungen löschen?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Möchten Sie die Aufzeichnungen der blockierten Tracking-Versuche wirklich löschen?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Ja, löschen</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Nein, behalten</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Schritt %1 von 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Protokollierung abgeschlossen</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas hat die Aufzeichnung beendet. Sehen Sie, wer versucht hat, Sie zu verfolgen!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Ergebnisse teilen</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Meine Ergebnisse aus Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas zeigt, wer Sie im Internet verfolgen will.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Sieh dir mit Velmora Trace Atlas an, wer mich im Internet verfolgen wollte: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Sieh dir an, wer mich verfolgen wollte</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas zeigt, wer dich im Internet verfolgen will. Probier es selbst aus: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Probieren Sie unsere Echtzeitkarte der Tracking-Versuche gegen Sie aus!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas wird in einem eigenen Fenster geöffnet.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Trace Atlas anzeigen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Tracking – Top 5</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Aufzeichnung beenden</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Aufzeichnung starten</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>Top-Tracker</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>Top-Websites</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas zeichnet auf: noch %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas pausiert: noch %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Aufzeichnung pausiert. Schalten Sie den Schutz ein, um fortzufahren.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Weitere Informationen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas hat die Aufzeichnung beendet</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Aufzeichnung pausiert. &lt;a href='#'&gt;Schalten Sie Velmora EIN, um fortzufahren…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Blockierte Tracking-Versuche dieses Trackers:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Blockierte Tracking-Versuche:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Blockierte Besuche dieser schädlichen Website:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Ausgewählter blockierter Tracker</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Ausgewählte Website</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Ausgewählte schädliche Website</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Teilen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>Falsche URL blockiert? &lt;a href='#'&gt;Sagen Sie es uns&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>Über Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Datenschutzerklärung</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Software von Drittanbietern</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora verwendet die folgende Software von Drittanbietern.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Klicken Sie auf einen Namen, um dessen Lizenz zu lesen.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Lizenzbedingungen</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Besuchen Sie unsere Support-Website</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Support-Tool ausführen</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Folgen Sie uns auf Twitter</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>FAQ und Velmora-Community</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Keine E-Mails, wenn Velmora eingeschaltet ist?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Blockiert Tracker</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Blockiert schädliche Websites</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Private Suche</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Private Suche</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Im Web suchen, ohne verfolgt zu werden</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>Die private Suche behält Ihre Suchanfragen für sich: kein Suchverlauf, keine Profilbildung und keine gezielte Werbung.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Zeig mir, wie</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>DATENVERKEHR GESCHÜTZT</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>SCHÄDLICHE WEBSITES BLOCKIERT</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Nicht verbunden</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Verbindung mit %1 wird hergestellt…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora ist AUS. Ihre Verbindung ist nicht geschützt.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora ist EIN. Ihre Verbindung ist geschützt.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Zurück zu Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Zurück zur Hilfe</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Zurück zu „Über“</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Empfohlener Standort</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Alle Standorte</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Für mehr scrollen</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora leitet Ihren Internetverkehr durch einen verschlüsselten Tunnel zu einem Server am gewählten Standort, sodass Websites diesen Standort statt Ihres eigenen sehen. Klicken Sie auf einen Standort in der Liste, um ihn zu wählen: Ist Velmora eingeschaltet, wechselt Ihre Verbindung sofort dorthin; andernfalls verbindet sich Velmora beim nächsten Einschalten dorthin. Der vorgeschlagene Standort ist der, den Velmora für Sie auswählt, und der Globus zeigt, wo Ihr gewählter Standort liegt.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Velmora beenden</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Wenn Sie Velmora beenden, ist Ihre Verbindung nicht mehr geschützt. Möchten Sie wirklich beenden?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora läuft weiter</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora läuft im Hintergrund weiter. Öffnen Sie es über das Symbol im Infobereich.</translation>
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
        <translation>Standort: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Velmora öffnen</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Sagen Sie uns Ihre Meinung</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Nein danke</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>An der Umfrage teilnehmen</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora ist bereit. Öffnen Sie es über das Symbol im Infobereich.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Los geht’s</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Eine Taste für Sicherheit und Privatsphäre im Internet und Zugriff auf gesperrte Inhalte</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Schützen Sie Ihre Privatsphäre mit einem Klick.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Ich stimme den &lt;a href='%1'&gt;Nutzungsbedingungen&lt;/a&gt; zu</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Drücken Sie die große Taste, um das VPN einzuschalten – so werden Ihre IP-Adresse, Ihr Standort und Ihr Surfverhalten vor allen verborgen – auch vor Ihrem Internetanbieter und vor uns!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Tippen Sie hier, um Ihren virtuellen Standort zu ändern. So erreichen Sie Dienste, Websites und Videos, die nur in diesem Land verfügbar sind.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Im Netzwerk anmelden</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Dieses Netzwerk verlangt eine Anmeldung, bevor Velmora sich verbinden kann. Melden Sie sich im Browser an, dann verbindet sich Velmora automatisch.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>KOMPATIBILITÄTSMODUS</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Kompatibilitätsmodus aktiviert</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora hatte Probleme beim Zeichnen seines Fensters und nutzt jetzt eine langsamere, kompatible Darstellung. Starten Sie Velmora neu, um den normalen Modus erneut zu versuchen.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Velmora neu starten</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Letzte Standorte:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Letzte Standorte</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Automatischer Standort</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Zurück zu den Einstellungen</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Schalten Sie alle anderen VPN-Verbindungen aus</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Schalten Sie %1 Privacy VPN aus, um sich mit Velmora VPN zu verbinden.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Verstanden</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Helfen Sie uns, das Produkt zu verbessern, indem Sie &lt;a href='%1'&gt;nicht personenbezogene Nutzungsdaten&lt;/a&gt; senden.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Verbindung und Status</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora startet automatisch, wenn Sie Ihren Computer neu starten</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora schaltet den Schutz beim Start automatisch ein</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Spracheinstellungen</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Verbindungsbenachrichtigungen anzeigen</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Vertrauenswürdige Netzwerke</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>In vertrauenswürdigen Netzwerken verbindet sich Velmora nicht automatisch.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Dienst verbessern</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>VPN-Protokolle</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Wählen Sie das VPN-Protokoll, das Velmora verwendet.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Auf diesem Gerät ist nur OpenVPN verfügbar.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Funktioniert in verschiedenen Netzwerken zuverlässiger. Bevorzugt UDP und weicht auf TCP aus.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Normalerweise langsamer als OpenVPN UDP, funktioniert aber in Netzwerken, in denen UDP Probleme hat.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Kann etwas höhere Verbindungsgeschwindigkeiten erreichen.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Hinweis: Wegen Vorgaben des Betriebssystems können DNS-Anfragen beim Verbinden mit IKEv2 am VPN-Tunnel vorbeigehen.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Anwendung nicht gefunden</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>Die Anwendung %1 wurde nicht gefunden. Sie wurde möglicherweise entfernt.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Anwendung für die VPN-Umgehung auswählen</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Anwendungen</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Automatischer Killswitch – Internetverbindung trennen, wenn die VPN-Verbindung unterbrochen wird</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Vertrauenswürdige Netzwerke</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>In vertrauenswürdigen Netzwerken verbindet sich Velmora nicht automatisch</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Verfügbar, wenn der Killswitch aktiviert ist</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Vertrauenswürdige Netzwerke</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>VPN-Protokoll</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>VPN-Protokoll ändern</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Anwendungen, die das VPN umgehen (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Der Datenverkehr der ausgewählten Anwendungen läuft nicht über das VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Apps auswählen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Weitere Anwendungen hinzufügen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>VPN-UMGEHUNG</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Wählen Sie Anwendungen, die das VPN umgehen sollen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>ANWENDUNGEN HINZUFÜGEN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Wählen Sie Anwendungen, die das VPN umgehen sollen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>VPN-UMGEHUNG BESTÄTIGEN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>Die ausgewählten Anwendungen umgehen das VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>VPN-Umgehung bestätigen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Der Datenverkehr dieser Anwendungen wird nicht durch das VPN geschützt.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Anwendungen, die das VPN umgehen (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Über den Dateibrowser ausgewählte Anwendungen (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Bekannte Anwendungen (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Weniger anzeigen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Alle anzeigen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Anwendungen über den Dateibrowser auswählen</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Welche Anwendung suchen Sie?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Neues Update verfügbar</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Eine neue Version von Velmora ist verfügbar (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Nicht jetzt</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Eine neue Version von Velmora ist verfügbar, sie benötigt aber ein neueres Betriebssystem.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Update-Prüfung fehlgeschlagen</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>Das heruntergeladene Update konnte nicht überprüft werden und wurde nicht installiert.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Update fehlgeschlagen</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>Das Update konnte nicht gestartet werden. Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Nach Updates suchen</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Zuletzt geprüft:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Suche nach Updates…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora ist auf dem neuesten Stand.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>Ein neues Update ist verfügbar.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Installation fehlgeschlagen</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>Das Update konnte nicht installiert werden. Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>Das Update konnte nicht installiert werden. Starten Sie Ihren Computer neu und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Update installiert</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora wurde erfolgreich aktualisiert.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora wurde aktualisiert. Starten Sie Ihren Computer neu, um das Update abzuschließen.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Schwerwiegender Fehler</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Neu installieren</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Bericht senden</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Administratorrechte erforderlich</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Der Velmora-Dienst muss neu gestartet werden. Dafür sind Administratorrechte nötig.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Dienst neu starten</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Treiberinstallation fehlgeschlagen</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Der Netzwerktreiber konnte nicht installiert werden. Bitte installieren Sie Velmora neu.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Ein unbekannter Fehler ist aufgetreten.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora kann nicht mit seinem Dienst kommunizieren. Bitte starten Sie Ihren Computer neu.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Kein Standort</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>Die Liste der Standorte konnte nicht geladen werden. Bitte prüfen Sie Ihre Internetverbindung.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>VPN konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>Die Netzwerkeinstellungen konnten nicht geändert werden. Bitte starten Sie Ihren Computer neu und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Support-Artikel anzeigen</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Kein E-Mail-Programm</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Es ist kein Standard-E-Mail-Programm eingerichtet. Bitte schreiben Sie uns an %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora konnte sein Fenster nicht erstellen.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora konnte sein Fenster nicht darstellen, auch nicht im Kompatibilitätsmodus. Bitte aktualisieren Sie Ihren Grafiktreiber.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Fehler in der Systemkonfiguration</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>Ihre Systemkonfiguration verhindert, dass Velmora funktioniert. Bitte wenden Sie sich an den Support.</translation>
    </message>
</context>
</TS>

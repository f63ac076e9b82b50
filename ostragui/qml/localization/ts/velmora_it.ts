<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>Informazioni</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Guida</translation>
    </message>
    <message>
        <source>on</source>
        <translation>ATTIVA</translation>
    </message>
    <message>
        <source>off</source>
        <translation>DISATTIVA</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>SÌ</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>NO</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Protezione</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Connessione in corso…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automatica</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Nessuna posizione virtuale in uso</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Come funziona?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Termini di servizio</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Commenti</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Ci piacerebbe sapere cosa ne pensi di Velmora. Il tuo parere ci aiuta a migliorarlo.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Si è verificato un problema</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Impossibile scaricare la configurazione del server. Controlla la connessione a Internet e riprova.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Nessuna connessione a Internet</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Controlla la connessione a Internet e riprova.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Fine</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Non è stato possibile verificare l’abbonamento. Accedi di nuovo.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Sì</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Contatta l’assistenza</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Assistenza</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Riprova</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Ripeti</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Aggiorna ora</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Più tardi</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Riconnetti ora</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Protezione dal tracciamento</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Siti web e inserzionisti possono tracciarti mentre navighi.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Siti web e inserzionisti non possono tracciarti mentre navighi.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>La protezione dal tracciamento blocca i tracker e i cookie di tracciamento che inserzionisti e servizi di analisi usano per seguirti da un sito all'altro. Il blocco avviene sui server di Velmora, quindi funziona solo mentre Velmora è attivo. Il contatore mostra quanti tentativi di tracciamento sono stati bloccati; Trace Atlas, dove disponibile, mostra quali tracker hanno cercato di seguirti e su quali siti.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Protezione della navigazione</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Non sei protetto da siti web sospetti e dannosi.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Al momento sei protetto da siti web sospetti e dannosi.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>La protezione della navigazione blocca i siti web noti per diffondere malware, mettere in atto truffe o rubare dati personali. I siti vengono controllati sui server di Velmora, quindi la protezione funziona solo mentre Velmora è attivo. Il contatore mostra quanti siti dannosi sono stati bloccati per te.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Tentativi di tracciamento bloccati da quando hai attivato Velmora.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>TENTATIVI DI TRACCIAMENTO BLOCCATI</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Siti dannosi bloccati:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Tentativi di tracciamento bloccati:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Questa funzione non è in uso perché Velmora è disattivato.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 tentativo</numerusform>
            <numerusform>%1 tentativi</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Interrompi la registrazione</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Scopri di più</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Ancora nessun dato</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Registrazione: %1 rimanenti</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas è in esecuzione.&lt;br/&gt;&lt;br/&gt;Ancora nessun dato. Naviga un po’ sul web e torna a vedere i risultati.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Per vedere come vieni tracciato, avvia una registrazione di 24 ore e naviga sul web!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Attiva Velmora per avviare la registrazione.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Benvenuto in Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas mostra chi cerca di tracciarti mentre navighi sul web.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Avanti</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Salta</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Come funziona</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Avvia una registrazione di 24 ore e naviga come al solito. Ogni nodo della mappa è un sito visitato o un tracker bloccato.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Avvia una nuova registrazione</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Guarda in Trace Atlas i tentativi di tracciamento che Velmora ha bloccato per te.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Sito web o app sconosciuti</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>Nessun tentativo di tracciamento registrato nelle ultime %1 ore. Avviare una nuova registrazione?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 tentativo di tracciamento proveniva da un sito web o da un’app che non siamo riusciti a identificare.</numerusform>
            <numerusform>%1 tentativi di tracciamento provenivano da siti web o app che non siamo riusciti a identificare.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Cancellare le registrazioni?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Vuoi davvero cancellare le registrazioni dei tentativi di tracciamento bloccati?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Sì, cancella</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>No, conservale</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Passo %1 di 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Registrazione terminata</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas ha terminato la registrazione. Scopri chi ha cercato di tracciarti!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Condividi i risultati</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>I miei risultati di Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas mostra chi cerca di tracciarti online.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Guarda chi ha cercato di tracciarmi online con Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Guarda chi ha cercato di tracciarmi</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas mostra chi cerca di tracciarti online. Provalo anche tu: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Prova la nostra mappa visiva in tempo reale dei tentativi di tracciamento contro di te!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas verrà aperto in una finestra separata.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Mostra Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>I 5 principali tracciamenti</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Interrompi la registrazione</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Avvia la registrazione</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>tracker principali</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>siti principali</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas in registrazione: %1 rimanenti</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas in pausa: %1 rimanenti</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Registrazione in pausa. Attiva la protezione per riprendere.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Ulteriori informazioni</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas ha terminato la registrazione</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Registrazione in pausa. &lt;a href='#'&gt;Attiva Velmora per riprendere…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Tentativi di tracciamento bloccati di questo tracker:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Tentativi di tracciamento bloccati:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Visite bloccate a questo sito dannoso:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Tracker bloccato selezionato</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Sito selezionato</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Sito dannoso selezionato</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Condividi</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Esporta</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Elimina</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>URL bloccato per errore? &lt;a href='#'&gt;Faccelo sapere&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>Informazioni su Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Versione %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. Tutti i diritti riservati.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Informativa sulla privacy</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Software di terze parti</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora usa il seguente software di terze parti.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Fai clic su un nome per leggerne la licenza.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Termini di licenza</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Visita il nostro sito di assistenza</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Esegui lo strumento di assistenza</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Seguici su Twitter</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>Domande frequenti e community di Velmora</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Non riesci a inviare e-mail con Velmora attivo?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Blocca i tracker</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Blocca i siti dannosi</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Ricerca privata</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Ricerca privata</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Cerca sul web senza essere tracciato</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>La ricerca privata tiene per te le tue ricerche: niente cronologia, niente profilazione e niente pubblicità mirata.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Mostrami come</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>TRAFFICO PROTETTO</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>SITI DANNOSI BLOCCATI</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Non connesso</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Connesso</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Disconnesso</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Connessione a %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora è DISATTIVO. La tua connessione non è protetta.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora è ATTIVO. La tua connessione è protetta.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Torna a Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Torna alla Guida</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Torna a Informazioni</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Posizione consigliata</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Tutte le posizioni</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Scorri per vedere altro</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora invia il tuo traffico Internet attraverso un tunnel cifrato a un server nella posizione che scegli, così i siti web vedono quella posizione invece della tua. Fai clic su una posizione nell'elenco per sceglierla: se Velmora è attivo, la connessione si sposta subito lì; altrimenti Velmora si collegherà lì la prossima volta che lo attivi. La posizione suggerita è quella che Velmora sceglie per te e il globo mostra dove si trova la posizione scelta.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Esci da Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Se esci da Velmora, la tua connessione non sarà più protetta. Vuoi uscire?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora è ancora in esecuzione</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora continua a funzionare in background. Usa l’icona nell’area di notifica per riaprirlo.</translation>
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
        <translation>Posizione: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Apri Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Dicci cosa ne pensi</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>No, grazie</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Partecipa al sondaggio</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora è pronto. Aprilo dall’icona nell’area di notifica.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Iniziamo</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Un solo pulsante per restare sicuro e anonimo online e accedere ai contenuti bloccati</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Proteggi la tua privacy con un clic.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Accetto i &lt;a href='%1'&gt;Termini di servizio&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Premi il pulsante grande per attivare la VPN: nasconderà a tutti il tuo indirizzo IP, la tua posizione e la tua navigazione, anche al tuo provider Internet e a noi!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Premi qui per cambiare la tua posizione virtuale. Potrai accedere a servizi, siti web e video disponibili solo in quel paese.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Accedi alla rete</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Questa rete richiede l’accesso prima che Velmora possa connettersi. Accedi dal browser e Velmora si connetterà automaticamente.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>MODALITÀ COMPATIBILITÀ</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Modalità compatibilità attivata</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora ha avuto problemi a disegnare la sua finestra e ora usa un modo più lento ma compatibile. Riavvia Velmora per riprovare la modalità normale.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Riavvia Velmora</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Posizioni recenti:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Posizioni recenti</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Posizione automatica</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Torna alle Impostazioni</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Disattiva tutte le altre connessioni VPN</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Disattiva %1 Privacy VPN per connetterti a Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Ho capito</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Aiutaci a migliorare il prodotto inviando &lt;a href='%1'&gt;dati di utilizzo non personali&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Connessione e stato</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora si avvia automaticamente al riavvio del computer</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora attiva la protezione automaticamente all’avvio</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Impostazioni della lingua</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Mostra le notifiche di connessione</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Reti attendibili</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>Velmora non si connette automaticamente nelle reti attendibili.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Salva</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Migliora il servizio</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>Protocolli VPN</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Seleziona il protocollo VPN usato da Velmora.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Su questo dispositivo è disponibile solo OpenVPN.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Funziona in modo più affidabile su reti diverse. Preferisce UDP e ripiega su TCP.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Di solito più lento di OpenVPN UDP, ma utilizzabile nelle reti in cui UDP non funziona bene.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Può raggiungere velocità di connessione leggermente più elevate.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Nota: per i requisiti del sistema operativo, le richieste DNS possono aggirare il tunnel VPN durante la connessione con IKEv2.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Applicazione non trovata</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>Impossibile trovare l’applicazione %1. Potrebbe essere stata rimossa.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Seleziona un’applicazione che aggirerà la VPN</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Applicazioni</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Seleziona</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Killswitch automatico: interrompe la connessione a Internet se la connessione VPN si interrompe</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Reti attendibili</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>Velmora non si connette automaticamente nelle reti attendibili</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Disponibile quando il killswitch è selezionato</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Reti attendibili</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>Protocollo VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Cambia protocollo VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Applicazioni che aggirano la VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Il traffico delle applicazioni selezionate non passa attraverso la VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Seleziona le app</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Aggiungi altre applicazioni</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>ESCLUSIONE DALLA VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Seleziona le applicazioni che aggireranno la VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>AGGIUNGI APPLICAZIONI</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Seleziona le applicazioni che aggireranno la VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>CONFERMA L’ESCLUSIONE DALLA VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>Le applicazioni selezionate aggireranno la VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Conferma l’esclusione dalla VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Il traffico di queste applicazioni non è protetto dalla VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Applicazioni che aggirano la VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Applicazioni selezionate tramite il browser dei file (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Elenco delle applicazioni note (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Mostra meno</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Mostra tutto</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Seleziona applicazioni tramite il browser dei file</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Quale applicazione stai cercando?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Nuovo aggiornamento disponibile</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>È disponibile una nuova versione di Velmora (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Scarica</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Non ora</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>È disponibile una nuova versione di Velmora, ma richiede un sistema operativo più recente.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Verifica dell’aggiornamento non riuscita</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>Non è stato possibile verificare l’aggiornamento scaricato, che non è stato installato.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Aggiornamento non riuscito</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>Impossibile avviare l’aggiornamento. Riprova più tardi.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Cerca aggiornamenti</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Ultimo controllo:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Ricerca di aggiornamenti…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora è aggiornato.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>È disponibile un nuovo aggiornamento.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Installazione non riuscita</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>Impossibile installare l’aggiornamento. Riprova più tardi.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>Impossibile installare l’aggiornamento. Riavvia il computer e riprova.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Aggiornamento installato</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora è stato aggiornato correttamente.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora è stato aggiornato. Riavvia il computer per completare l’aggiornamento.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Errore</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Errore irreversibile</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Errore</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Reinstalla</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Invia segnalazione</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Servono i diritti di amministratore</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Il servizio Velmora deve essere riavviato. Servono i diritti di amministratore.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Riavvia il servizio</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Installazione del driver non riuscita</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Impossibile installare il driver di rete. Reinstalla Velmora.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Si è verificato un errore sconosciuto.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora non riesce a comunicare con il suo servizio. Riavvia il computer.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Nessuna posizione</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>Impossibile caricare l’elenco delle posizioni. Controlla la connessione a Internet.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>Impossibile avviare la VPN</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>Impossibile modificare le impostazioni di rete. Riavvia il computer e riprova.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Mostra l’articolo di assistenza</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Nessun programma di posta</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Non è impostato alcun programma di posta predefinito. Scrivici a %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora non è riuscito a creare la sua finestra.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora non è riuscito a disegnare la sua finestra, nemmeno in modalità compatibilità. Aggiorna il driver della scheda grafica.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Errore di configurazione del sistema</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>La configurazione del sistema impedisce a Velmora di funzionare. Contatta l’assistenza.</translation>
    </message>
</context>
</TS>

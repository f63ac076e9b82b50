<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="da" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Indstillinger</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>Om</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Afslut</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Hjælp</translation>
    </message>
    <message>
        <source>on</source>
        <translation>TIL</translation>
    </message>
    <message>
        <source>off</source>
        <translation>FRA</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>TIL</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>FRA</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Beskyttelse</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Opretter forbindelse…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Annuller</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automatisk</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Ingen virtuel placering i brug</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Hvordan fungerer det?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Servicevilkår</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Tilbagemelding</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Vi vil gerne høre, hvad du synes om Velmora. Din feedback hjælper os med at gøre det bedre.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Luk</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Noget gik galt</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Serverkonfigurationen kunne ikke hentes. Kontrollér din internetforbindelse, og prøv igen.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Ingen internetforbindelse</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Kontrollér din internetforbindelse, og prøv igen.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Færdig</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Dit abonnement kunne ikke bekræftes. Log ind igen.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Kontakt support</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Kundeservice</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Prøv igen</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Gentag</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Opdater nu</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Senere</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Genopret forbindelsen nu</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Sporingsbeskyttelse</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Websteder og annoncører kan spore dig, mens du browser.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Websteder og annoncører forhindres i at spore dig, mens du browser.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>Sporingsbeskyttelse blokerer de sporingsværktøjer og sporingscookies, som annoncører og analysetjenester bruger til at følge dig fra websted til websted. Blokeringen sker på Velmoras servere, så den virker kun, mens Velmora er slået til. Tælleren viser, hvor mange sporingsforsøg der er blevet blokeret; Trace Atlas viser, hvor den findes, hvilke sporingsværktøjer der forsøgte at følge dig, og på hvilke websteder.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Browsingbeskyttelse</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Du er ikke beskyttet mod mistænkelige og skadelige websteder.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Du er i øjeblikket beskyttet mod mistænkelige og skadelige websteder.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>Browsingbeskyttelse blokerer websteder, der er kendt for at sprede malware, svindle eller stjæle personlige oplysninger. Webstederne kontrolleres på Velmoras servere, så beskyttelsen virker kun, mens Velmora er slået til. Tælleren viser, hvor mange skadelige websteder der er blevet blokeret for dig.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Blokerede sporingsforsøg, siden du slog Velmora til.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>BLOKEREDE SPORINGSFORSØG</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Blokerede skadelige websteder:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Blokerede sporingsforsøg:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Funktionen bruges ikke lige nu, fordi Velmora er slået FRA.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 forsøg</numerusform>
            <numerusform>%1 forsøg</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Stop logning</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Få mere at vide</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Ingen data endnu</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Logning: %1 tilbage</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas kører.&lt;br/&gt;&lt;br/&gt;Ingen data endnu. Surf lidt på nettet, og kom tilbage for at se resultaterne.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Start en 24-timers log, og surf på nettet for at se, hvordan du bliver sporet!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Slå Velmora TIL for at starte logningen.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Velkommen til Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas viser, hvem der prøver at spore dig, mens du surfer på nettet.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Næste</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Luk</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Spring over</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Sådan fungerer det</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Start en 24-timers log, og surf som normalt. Hver knude på kortet er et websted, du har besøgt, eller en sporingstjeneste, der blev blokeret.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Start en ny log</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Se i Trace Atlas, hvilke sporingsforsøg Velmora har blokeret for dig.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Ukendt websted eller app</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>Der blev ikke registreret nogen sporingsforsøg i de seneste %1 timer. Vil du starte en ny log?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 sporingsforsøg kom fra et websted eller en app, som vi ikke kunne identificere.</numerusform>
            <numerusform>%1 sporingsforsøg kom fra websteder eller apps, som vi ikke kunne identificere.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Ryd registreringerne?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Er du sikker på, at du vil rydde registreringerne af blokerede sporingsforsøg?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Ja, ryd</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Nej, behold dem</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Trin %1 af 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Logningen er færdig</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas er færdig med at optage. Se, hvem der prøvede at spore dig!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Del dine resultater</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Mine resultater fra Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas viser, hvem der prøver at spore dig online.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Se, hvem der prøvede at spore mig online med Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Se, hvem der prøvede at spore mig</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas viser, hvem der prøver at spore dig online. Prøv det selv: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Prøv vores visuelle kort i realtid over sporingsforsøg mod dig!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas åbnes i et separat vindue.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Vis Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Top 5 over sporing</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Stop optagelsen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Start optagelsen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>flest sporingstjenester</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>flest websteder</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas optager: %1 tilbage</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas er sat på pause: %1 tilbage</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Optagelsen er sat på pause. Slå beskyttelsen til for at fortsætte.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Flere oplysninger</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas er færdig med at optage</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Optagelsen er sat på pause. &lt;a href='#'&gt;Slå Velmora TIL for at fortsætte…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Blokerede sporingsforsøg fra denne sporingstjeneste:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Blokerede sporingsforsøg:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Blokerede besøg på dette skadelige websted:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Valgt blokeret sporingstjeneste</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Valgt websted</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Valgt skadeligt websted</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Del</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Eksportér</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Slet</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>Forkert URL blokeret? &lt;a href='#'&gt;Giv os besked&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>Om Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. Alle rettigheder forbeholdes.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Politik om beskyttelse af personlige oplysninger</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Software fra tredjeparter</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora bruger følgende software fra tredjeparter.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Klik på et navn for at læse dets licens.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Licensvilkår</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Besøg vores supportwebsted</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Kør supportværktøjet</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Følg os på Twitter</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>Ofte stillede spørgsmål og Velmora-fællesskabet</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Kan du ikke sende e-mails, når Velmora er slået til?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Blokerer sporingstjenester</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Blokerer skadelige websteder</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Privat søgning</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Privat søgning</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Søg på nettet uden at blive sporet</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>Privat søgning holder dine søgninger for dig selv: ingen søgehistorik, ingen profilering og ingen målrettede annoncer.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Vis mig hvordan</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>TRAFIK BESKYTTET</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>SKADELIGE WEBSTEDER BLOKERET</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Ikke forbundet</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Forbundet</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Afbrudt</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Opretter forbindelse til %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora er slået FRA. Din forbindelse er ikke beskyttet.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora er slået TIL. Din forbindelse er beskyttet.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Tilbage til Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Tilbage til Hjælp</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Tilbage til Om</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Foreslået placering</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Alle placeringer</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Rul for at se flere</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora sender din internettrafik gennem en krypteret tunnel til en server på den placering, du vælger, så websteder ser den placering i stedet for din. Klik på en placering på listen for at vælge den: når Velmora er slået til, flyttes din forbindelse dertil med det samme; ellers forbinder Velmora dertil, næste gang du slår den til. Den foreslåede placering er den, Velmora vælger for dig, og globussen viser, hvor din valgte placering ligger.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Afslut Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Hvis du afslutter Velmora, er din forbindelse ikke længere beskyttet. Vil du afslutte?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora kører stadig</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora kører videre i baggrunden. Brug ikonet i meddelelsesområdet for at åbne det igen.</translation>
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
        <translation>Placering: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Åbn Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Fortæl os, hvad du synes</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Nej tak</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Deltag i undersøgelsen</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora er klar. Åbn det fra ikonet i meddelelsesområdet.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Lad os komme i gang</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Én knap til at være sikker og privat online og få adgang til blokeret indhold</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Beskyt dit privatliv med ét klik.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Jeg accepterer &lt;a href='%1'&gt;servicevilkårene&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Tryk på den store knap for at slå VPN TIL – det skjuler din IP-adresse, placering og browsing for alle – også for din internetudbyder og for os!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Tryk her, hvis du vil skifte virtuel placering. Så får du adgang til tjenester, websteder og videoer, der kun findes i det land.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Log ind på netværket</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Dette netværk kræver, at du logger ind, før Velmora kan oprette forbindelse. Log ind i din browser, så opretter Velmora automatisk forbindelse.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>KOMPATIBILITETSTILSTAND</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Kompatibilitetstilstand er slået til</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora havde problemer med at tegne sit vindue og bruger nu en langsommere, kompatibel måde. Genstart Velmora for at prøve den normale tilstand igen.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Genstart Velmora</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Seneste placeringer:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Seneste placeringer</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Automatisk placering</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Tilbage til Indstillinger</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Slå alle andre VPN-forbindelser fra</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Slå %1 Privacy VPN fra for at oprette forbindelse til Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Forstået</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Hjælp os med at forbedre produktet ved at sende &lt;a href='%1'&gt;ikke-personlige brugsdata&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Forbindelse og status</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora starter automatisk, når du genstarter computeren</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora slår beskyttelsen til automatisk, når det starter</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Sprogindstillinger</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Vis forbindelsesmeddelelser</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Betroede netværk</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>Velmora opretter ikke automatisk forbindelse i betroede netværk.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Gem</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Forbedr tjenesten</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>VPN-protokoller</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Vælg den VPN-protokol, som Velmora bruger.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Kun OpenVPN er tilgængelig på denne enhed.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Fungerer mere pålideligt i forskellige netværk. Foretrækker UDP og bruger TCP som reserve.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Normalt langsommere end OpenVPN UDP, men kan bruges i netværk, hvor UDP ikke fungerer godt.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Kan give lidt højere forbindelseshastighed.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Bemærk: På grund af styresystemets krav kan DNS-forespørgsler gå uden om VPN-tunnelen under forbindelse med IKEv2.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Programmet blev ikke fundet</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>Programmet %1 blev ikke fundet. Det er muligvis blevet fjernet.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Vælg et program, der skal gå uden om VPN</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Programmer</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Vælg</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Automatisk killswitch – Afbryd internetforbindelsen, hvis VPN-forbindelsen afbrydes</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Betroede netværk</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>Velmora opretter ikke automatisk forbindelse i betroede netværk</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Tilgængelig, når killswitch er markeret</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Betroede netværk</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>VPN-protokol</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Skift VPN-protokol</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Programmer, der går uden om VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Trafikken fra de valgte programmer går ikke gennem VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Vælg apps</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Tilføj flere programmer</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>UDEN OM VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Vælg programmer, der skal gå uden om VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>TILFØJ PROGRAMMER</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Vælg programmer, der skal gå uden om VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>BEKRÆFT UDEN OM VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>De valgte programmer går uden om VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Bekræft uden om VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Trafikken fra disse programmer er ikke beskyttet af VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Programmer, der går uden om VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Programmer valgt via filbrowseren (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Liste over kendte programmer (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Vis færre</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Vis alle</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Vælg programmer via filbrowseren</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Hvilket program leder du efter?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Ny opdatering tilgængelig</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Der er en ny version af Velmora (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Hent</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Ikke nu</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Der er en ny version af Velmora, men den kræver et nyere styresystem.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Kontrol af opdateringen mislykkedes</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>Den hentede opdatering kunne ikke bekræftes og blev ikke installeret.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Opdateringen mislykkedes</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>Opdateringen kunne ikke startes. Prøv igen senere.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Søg efter opdateringer</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Senest kontrolleret:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Søger efter opdateringer…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora er opdateret.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>Der er en ny opdatering.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Installationen mislykkedes</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>Opdateringen kunne ikke installeres. Prøv igen senere.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>Opdateringen kunne ikke installeres. Genstart computeren, og prøv igen.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Opdateringen er installeret</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora er blevet opdateret.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora er blevet opdateret. Genstart computeren for at fuldføre opdateringen.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Fejl</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Alvorlig fejl</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Fejl</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Geninstaller</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Send rapport</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Administratorrettigheder kræves</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Velmora-tjenesten skal genstartes. Det kræver administratorrettigheder.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Genstart tjenesten</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Installation af driveren mislykkedes</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Netværksdriveren kunne ikke installeres. Geninstaller Velmora.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Der opstod en ukendt fejl.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora kan ikke kommunikere med sin tjeneste. Genstart computeren.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Ingen placering</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>Listen over placeringer kunne ikke indlæses. Kontrollér din internetforbindelse.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>VPN kunne ikke startes</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>Netværksindstillingerne kunne ikke ændres. Genstart computeren, og prøv igen.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Vis supportartikel</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Intet mailprogram</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Der er ikke valgt noget standardmailprogram. Skriv til os på %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora kunne ikke oprette sit vindue.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora kunne ikke tegne sit vindue, heller ikke i kompatibilitetstilstand. Opdater din grafikdriver.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Fejl i systemkonfigurationen</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>Din systemkonfiguration forhindrer Velmora i at fungere. Kontakt support.</translation>
    </message>
</context>
</TS>

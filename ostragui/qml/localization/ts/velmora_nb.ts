<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nb" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Innstillinger</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>Om</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Avslutt</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Hjelp</translation>
    </message>
    <message>
        <source>on</source>
        <translation>PÅ</translation>
    </message>
    <message>
        <source>off</source>
        <translation>AV</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>PÅ</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>AV</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Beskyttelse</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Kobler til…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Avbryt</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automatisk</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Ingen virtuell plassering i bruk</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Hvordan fungerer dette?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Tjenestevilkår</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Tilbakemelding</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Vi vil gjerne høre hva du synes om Velmora. Tilbakemeldingen din hjelper oss å gjøre det bedre.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Lukk</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Noe gikk galt</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Kunne ikke laste ned serverkonfigurasjonen. Sjekk internettilkoblingen og prøv igjen.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Ingen internettilkobling</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Sjekk internettilkoblingen og prøv igjen.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Ferdig</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Abonnementet ditt kunne ikke bekreftes. Logg på igjen.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Kontakt brukerstøtte</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Brukerstøtte</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Prøv igjen</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Gjenta</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Oppdater nå</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Senere</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Koble til på nytt nå</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Sporingsbeskyttelse</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Nettsteder og annonsører kan spore deg mens du surfer.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Nettsteder og annonsører hindres i å spore deg mens du surfer.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>Sporingsbeskyttelse blokkerer sporere og sporingsinformasjonskapsler som annonsører og analysetjenester bruker for å følge deg fra nettsted til nettsted. Blokkeringen skjer på Velmoras servere, så den virker bare mens Velmora er på. Telleren viser hvor mange sporingsforsøk som er blokkert; Trace Atlas viser, der den finnes, hvilke sporere som prøvde å følge deg og på hvilke nettsteder.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Surfebeskyttelse</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Du er ikke beskyttet mot mistenkelige og skadelige nettsteder.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Du er for øyeblikket beskyttet mot mistenkelige og skadelige nettsteder.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>Surfebeskyttelse blokkerer nettsteder som er kjent for å spre skadelig programvare, svindle eller stjele personopplysninger. Nettstedene kontrolleres på Velmoras servere, så beskyttelsen virker bare mens Velmora er på. Telleren viser hvor mange skadelige nettsteder som er blokkert for deg.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Blokkerte sporingsforsøk siden du slo på Velmora.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>BLOKKERTE SPORINGSFORSØK</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Blokkerte skadelige nettsteder:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Blokkerte sporingsforsøk:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Denne funksjonen er ikke i bruk nå fordi Velmora er AV.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 forsøk</numerusform>
            <numerusform>%1 forsøk</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Stopp loggingen</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Finn ut mer</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Ingen data ennå</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Logging: %1 igjen</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas kjører.&lt;br/&gt;&lt;br/&gt;Ingen data ennå. Surf litt på nettet og kom tilbake for å se resultatene.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Start en logg på 24 timer og surf på nettet for å se hvordan du blir sporet!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Slå PÅ Velmora for å starte loggingen.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Velkommen til Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas viser hvem som prøver å spore deg mens du surfer på nettet.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Neste</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Lukk</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Hopp over</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Slik fungerer det</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Start en logg på 24 timer og surf som vanlig. Hver node på kartet er et nettsted du har besøkt, eller en sporer som ble blokkert.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Start en ny logg</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Se i Trace Atlas hvilke sporingsforsøk Velmora har blokkert for deg.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Ukjent nettsted eller app</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>Ingen sporingsforsøk ble registrert de siste %1 timene. Vil du starte en ny logg?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 sporingsforsøk kom fra et nettsted eller en app vi ikke kunne identifisere.</numerusform>
            <numerusform>%1 sporingsforsøk kom fra nettsteder eller apper vi ikke kunne identifisere.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Vil du tømme registreringene?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Er du sikker på at du vil tømme registreringene av blokkerte sporingsforsøk?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Ja, tøm</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Nei, behold dem</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Trinn %1 av 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Loggingen er ferdig</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas er ferdig med opptaket. Se hvem som prøvde å spore deg!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Del resultatene dine</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Resultatene mine fra Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas viser hvem som prøver å spore deg på nettet.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Se hvem som prøvde å spore meg på nettet med Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Se hvem som prøvde å spore meg</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas viser hvem som prøver å spore deg på nettet. Prøv selv: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Prøv vårt visuelle sanntidskart over sporingsforsøk mot deg!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas åpnes i et eget vindu.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Vis Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Topp 5 sporing</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Stopp opptaket</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Start opptaket</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>mest aktive sporere</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>mest besøkte nettsteder</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas tar opp: %1 igjen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas satt på pause: %1 igjen</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Opptaket er satt på pause. Slå på beskyttelsen for å fortsette.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Mer informasjon</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas er ferdig med opptaket</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Opptaket er satt på pause. &lt;a href='#'&gt;Slå PÅ Velmora for å fortsette…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Blokkerte sporingsforsøk fra denne sporeren:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Blokkerte sporingsforsøk:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Blokkerte besøk på dette skadelige nettstedet:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Valgt blokkert sporer</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Valgt nettsted</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Valgt skadelig nettsted</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Del</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Eksporter</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Slett</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>Feil URL blokkert? &lt;a href='#'&gt;Gi oss beskjed&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>Om Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Versjon %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. Med enerett.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Personvernerklæring</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Programvare fra tredjeparter</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora bruker følgende programvare fra tredjeparter.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Klikk på et navn for å lese lisensen.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Lisensvilkår</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Besøk nettstedet for brukerstøtte</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Kjør støtteverktøyet</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Følg oss på Twitter</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>Vanlige spørsmål og Velmora-fellesskapet</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Kan du ikke sende e-post når Velmora er på?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Blokkerer sporere</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Blokkerer skadelige nettsteder</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Privat søk</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Privat søk</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Søk på nettet uten å bli sporet</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>Privat søk holder søkene dine for deg selv: ingen søkelogg, ingen profilering og ingen målrettede annonser.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Vis meg hvordan</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>TRAFIKK BESKYTTET</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>SKADELIGE NETTSTEDER BLOKKERT</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Ikke tilkoblet</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Tilkoblet</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Frakoblet</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Kobler til %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora er AV. Tilkoblingen din er ikke beskyttet.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora er PÅ. Tilkoblingen din er beskyttet.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Tilbake til Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Tilbake til Hjelp</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Tilbake til Om</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Foreslått plassering</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Alle plasseringer</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Rull for å se flere</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora sender internettrafikken din gjennom en kryptert tunnel til en server på plasseringen du velger, slik at nettsteder ser den plasseringen i stedet for din. Klikk på en plassering i listen for å velge den: når Velmora er på, flyttes tilkoblingen din dit med en gang; ellers kobler Velmora til der neste gang du slår den på. Den foreslåtte plasseringen er den Velmora velger for deg, og globusen viser hvor den valgte plasseringen er.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Avslutt Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Hvis du avslutter Velmora, er tilkoblingen din ikke lenger beskyttet. Vil du avslutte?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora kjører fortsatt</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora fortsetter å kjøre i bakgrunnen. Bruk ikonet i systemstatusfeltet for å åpne det igjen.</translation>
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
        <translation>Plassering: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Åpne Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Fortell oss hva du synes</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Nei takk</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Svar på undersøkelsen</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora er klart. Åpne det fra ikonet i systemstatusfeltet.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>La oss begynne</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Én knapp for å være trygg og privat på nettet og få tilgang til blokkert innhold</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Beskytt personvernet ditt med ett klikk.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Jeg godtar &lt;a href='%1'&gt;tjenestevilkårene&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Trykk på den store knappen for å slå PÅ VPN – det skjuler IP-adressen, plasseringen og surfingen din for alle – også for internettleverandøren din og for oss!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Trykk her hvis du vil endre den virtuelle plasseringen. Da får du tilgang til tjenester, nettsteder og videoer som bare finnes i det landet.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Logg på nettverket</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Dette nettverket krever at du logger på før Velmora kan koble til. Logg på i nettleseren, så kobler Velmora til automatisk.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>KOMPATIBILITETSMODUS</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Kompatibilitetsmodus er slått på</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora hadde problemer med å tegne vinduet sitt og bruker nå en tregere, kompatibel måte. Start Velmora på nytt for å prøve vanlig modus igjen.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Start Velmora på nytt</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Nylige plasseringer:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Nylige plasseringer</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Automatisk plassering</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Tilbake til Innstillinger</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Slå av alle andre VPN-tilkoblinger</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Slå av %1 Privacy VPN for å koble til Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Skjønner</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Hjelp oss å forbedre produktet ved å sende &lt;a href='%1'&gt;ikke-personlige bruksdata&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Tilkobling og status</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora starter automatisk når du starter datamaskinen på nytt</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora slår på beskyttelsen automatisk når det starter</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Språkinnstillinger</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Vis varsler om tilkobling</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Klarerte nettverk</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>Velmora kobler ikke til automatisk i klarerte nettverk.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Lagre</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Forbedre tjenesten</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>VPN-protokoller</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Velg VPN-protokollen Velmora bruker.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Bare OpenVPN er tilgjengelig på denne enheten.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Fungerer mer pålitelig i ulike nettverk. Foretrekker UDP og bruker TCP som reserve.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Vanligvis tregere enn OpenVPN UDP, men kan brukes i nettverk der UDP ikke fungerer godt.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Kan gi litt høyere tilkoblingshastighet.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Merk: På grunn av krav fra operativsystemet kan DNS-forespørsler gå utenom VPN-tunnelen under tilkobling med IKEv2.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Fant ikke programmet</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>Fant ikke programmet %1. Det kan ha blitt fjernet.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Velg et program som skal gå utenom VPN</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Programmer</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Velg</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Automatisk killswitch – Bryt internettilkoblingen hvis VPN-tilkoblingen avbrytes</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Klarerte nettverk</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>Velmora kobler ikke til automatisk i klarerte nettverk</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Tilgjengelig når killswitch er avkrysset</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Klarerte nettverk</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>VPN-protokoll</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Endre VPN-protokoll</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Programmer som går utenom VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Trafikken fra de valgte programmene går ikke gjennom VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Velg apper</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Legg til flere programmer</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>UTENOM VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Velg programmer som skal gå utenom VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>LEGG TIL PROGRAMMER</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Velg programmer som skal gå utenom VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>BEKREFT UTENOM VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>De valgte programmene går utenom VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Bekreft utenom VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Trafikken fra disse programmene er ikke beskyttet av VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Programmer som går utenom VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Programmer valgt via filutforskeren (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Liste over kjente programmer (%1)</translation>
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
        <translation>Velg programmer via filutforskeren</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Hvilket program leter du etter?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Ny oppdatering tilgjengelig</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>En ny versjon av Velmora er tilgjengelig (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Last ned</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Ikke nå</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>En ny versjon av Velmora er tilgjengelig, men den krever et nyere operativsystem.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Kontrollen av oppdateringen mislyktes</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>Den nedlastede oppdateringen kunne ikke bekreftes og ble ikke installert.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Oppdateringen mislyktes</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>Oppdateringen kunne ikke startes. Prøv igjen senere.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Se etter oppdateringer</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Sist kontrollert:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Ser etter oppdateringer…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora er oppdatert.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>En ny oppdatering er tilgjengelig.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Installasjonen mislyktes</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>Oppdateringen kunne ikke installeres. Prøv igjen senere.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>Oppdateringen kunne ikke installeres. Start datamaskinen på nytt og prøv igjen.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Oppdateringen er installert</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora er oppdatert.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora er oppdatert. Start datamaskinen på nytt for å fullføre oppdateringen.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Feil</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Alvorlig feil</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Feil</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Installer på nytt</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Send rapport</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Administratorrettigheter kreves</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Velmora-tjenesten må startes på nytt. Det krever administratorrettigheter.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Start tjenesten på nytt</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Installasjonen av driveren mislyktes</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Nettverksdriveren kunne ikke installeres. Installer Velmora på nytt.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Det oppstod en ukjent feil.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora kan ikke kommunisere med tjenesten sin. Start datamaskinen på nytt.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Ingen plassering</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>Listen over plasseringer kunne ikke lastes inn. Sjekk internettilkoblingen.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>VPN kunne ikke startes</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>Nettverksinnstillingene kunne ikke endres. Start datamaskinen på nytt og prøv igjen.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Vis støtteartikkel</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Intet e-postprogram</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Det er ikke angitt noe standard e-postprogram. Skriv til oss på %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora kunne ikke opprette vinduet sitt.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora kunne ikke tegne vinduet sitt, heller ikke i kompatibilitetsmodus. Oppdater grafikkdriveren.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Feil i systemkonfigurasjonen</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>Systemkonfigurasjonen hindrer Velmora i å fungere. Kontakt brukerstøtte.</translation>
    </message>
</context>
</TS>

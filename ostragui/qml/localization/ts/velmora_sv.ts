<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sv" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Inställningar</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>Om</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Avsluta</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Hjälp</translation>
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
        <translation>Skydd</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Ansluter…</translation>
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
        <translation>Ingen virtuell plats används</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Hur fungerar det här?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Användarvillkor</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Återkoppling</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Vi vill gärna höra vad du tycker om Velmora. Din feedback hjälper oss att göra det bättre.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Stäng</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Något gick fel</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Det gick inte att hämta serverkonfigurationen. Kontrollera internetanslutningen och försök igen.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Ingen internetanslutning</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Kontrollera internetanslutningen och försök igen.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Klar</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Det gick inte att verifiera din prenumeration. Logga in igen.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Kontakta support</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Hjälpcenter</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Försök igen</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Gör om</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Uppdatera nu</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Senare</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Återanslut nu</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Spårningsskydd</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Webbplatser och annonsörer kan spåra dig när du surfar.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Webbplatser och annonsörer hindras från att spåra dig när du surfar.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>Spårningsskyddet blockerar de spårare och spårningscookies som annonsörer och analystjänster använder för att följa dig från webbplats till webbplats. Blockeringen sker på Velmoras servrar, så den fungerar bara medan Velmora är på. Räknaren visar hur många spårningsförsök som har blockerats; Trace Atlas visar, där det finns, vilka spårare som försökte följa dig och på vilka webbplatser.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Surfskydd</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Du är inte skyddad mot misstänkta och skadliga webbplatser.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Du är just nu skyddad mot misstänkta och skadliga webbplatser.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>Surfskyddet blockerar webbplatser som är kända för att sprida skadlig kod, bedra eller stjäla personuppgifter. Webbplatserna kontrolleras på Velmoras servrar, så skyddet fungerar bara medan Velmora är på. Räknaren visar hur många skadliga webbplatser som har blockerats åt dig.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Blockerade spårningsförsök sedan du slog på Velmora.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>BLOCKERADE SPÅRNINGSFÖRSÖK</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Blockerade skadliga webbplatser:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Blockerade spårningsförsök:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Funktionen används inte just nu eftersom Velmora är AV.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 försök</numerusform>
            <numerusform>%1 försök</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Sluta logga</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Läs mer</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Inga data än</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Loggning: %1 kvar</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas körs.&lt;br/&gt;&lt;br/&gt;Inga data än. Surfa lite på webben och kom tillbaka för att se resultatet.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Starta en logg på 24 timmar och surfa på webben för att se hur du spåras!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Slå PÅ Velmora för att börja logga.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Välkommen till Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas visar vem som försöker spåra dig när du surfar på webben.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Nästa</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Stäng</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Hoppa över</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Så fungerar det</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Starta en logg på 24 timmar och surfa som vanligt. Varje nod på kartan är en webbplats du besökt eller en spårare som blockerats.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Starta en ny logg</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Se i Trace Atlas vilka spårningsförsök Velmora har blockerat åt dig.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Okänd webbplats eller app</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>Inga spårningsförsök registrerades under de senaste %1 timmarna. Vill du starta en ny logg?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 spårningsförsök kom från en webbplats eller app som vi inte kunde identifiera.</numerusform>
            <numerusform>%1 spårningsförsök kom från webbplatser eller appar som vi inte kunde identifiera.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Rensa posterna?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Vill du verkligen rensa posterna över blockerade spårningsförsök?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Ja, rensa</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Nej, behåll dem</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Steg %1 av 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Loggningen är klar</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas har slutat spela in. Se vem som försökte spåra dig!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Dela ditt resultat</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Mitt resultat i Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas visar vem som försöker spåra dig på nätet.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Se vem som försökte spåra mig på nätet med Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Se vem som försökte spåra mig</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas visar vem som försöker spåra dig på nätet. Prova själv: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Prova vår visuella realtidskarta över spårningsförsök mot dig!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas öppnas i ett separat fönster.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Visa Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Topp 5 spårning</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Sluta spela in</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Börja spela in</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>vanligaste spårare</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>vanligaste webbplatser</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas spelar in: %1 kvar</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas pausad: %1 kvar</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Inspelningen är pausad. Slå på skyddet för att fortsätta.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Mer information</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas har slutat spela in</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Inspelningen är pausad. &lt;a href='#'&gt;Slå PÅ Velmora för att fortsätta…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Blockerade spårningsförsök från den här spåraren:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Blockerade spårningsförsök:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Blockerade besök på den här skadliga webbplatsen:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Vald blockerad spårare</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Vald webbplats</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Vald skadlig webbplats</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Dela</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Exportera</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Ta bort</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>Fel URL blockerad? &lt;a href='#'&gt;Hör av dig&lt;/a&gt;</translation>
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
        <translation>Copyright © %1 Corvalt. Med ensamrätt.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Integritetspolicy</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Programvara från tredje part</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora använder följande programvara från tredje part.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Klicka på ett namn för att läsa licensen.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Licensvillkor</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Besök vår supportwebbplats</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Kör supportverktyget</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Följ oss på Twitter</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>Vanliga frågor och Velmora-communityn</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Kan du inte skicka e-post när Velmora är på?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Blockerar spårare</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Blockerar skadliga webbplatser</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Privat sökning</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Privat sökning</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Sök på webben utan att spåras</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>Privat sökning håller dina sökningar för dig själv: ingen sökhistorik, ingen profilering och inga riktade annonser.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Visa mig hur</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>TRAFIK SKYDDAD</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>SKADLIGA WEBBPLATSER BLOCKERADE</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Inte ansluten</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Ansluten</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Frånkopplad</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Ansluter till %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora är AV. Din anslutning är inte skyddad.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora är PÅ. Din anslutning är skyddad.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Tillbaka till Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Tillbaka till Hjälp</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Tillbaka till Om</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Föreslagen plats</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Alla platser</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Rulla för fler</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora skickar din internettrafik genom en krypterad tunnel till en server på den plats du väljer, så att webbplatser ser den platsen i stället för din. Klicka på en plats i listan för att välja den: när Velmora är på flyttas din anslutning dit direkt, annars ansluter Velmora dit nästa gång du slår på det. Den föreslagna platsen är den som Velmora väljer åt dig, och jordgloben visar var den valda platsen ligger.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Avsluta Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Om du avslutar Velmora är din anslutning inte längre skyddad. Vill du avsluta?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora körs fortfarande</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora fortsätter att köras i bakgrunden. Öppna det igen med ikonen i meddelandefältet.</translation>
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
        <translation>Plats: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Öppna Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Berätta vad du tycker</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Nej tack</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Svara på enkäten</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora är klart. Öppna det med ikonen i meddelandefältet.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Nu kör vi</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>En knapp för att vara säker och privat på nätet och nå blockerat innehåll</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Skydda din integritet med ett klick.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Jag godkänner &lt;a href='%1'&gt;användarvillkoren&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Tryck på den stora knappen för att slå PÅ VPN – det döljer din IP-adress, plats och surfning för alla – även för din internetleverantör och för oss!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Tryck här om du vill byta virtuell plats. Då når du tjänster, webbplatser och videor som bara finns i det landet.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Logga in på nätverket</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Det här nätverket kräver att du loggar in innan Velmora kan ansluta. Logga in i webbläsaren så ansluter Velmora automatiskt.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>KOMPATIBILITETSLÄGE</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Kompatibilitetsläget är aktiverat</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora hade problem med att rita sitt fönster och använder nu ett långsammare, kompatibelt sätt. Starta om Velmora för att prova det vanliga läget igen.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Starta om Velmora</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Senaste platser:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Senaste platser</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Automatisk plats</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Tillbaka till Inställningar</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Stäng av alla andra VPN-anslutningar</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Stäng av %1 Privacy VPN för att ansluta till Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Uppfattat</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Hjälp oss att förbättra produkten genom att skicka &lt;a href='%1'&gt;icke-personliga användningsdata&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Anslutning och status</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora startar automatiskt när du startar om datorn</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora slår på skyddet automatiskt när det startar</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Språkinställningar</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Visa anslutningsaviseringar</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Betrodda nätverk</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>Velmora ansluter inte automatiskt i betrodda nätverk.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Spara</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Förbättra tjänsten</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>VPN-protokoll</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Välj vilket VPN-protokoll Velmora använder.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Endast OpenVPN finns på den här enheten.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Fungerar pålitligare i olika nätverk. Föredrar UDP och använder TCP som reserv.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Oftast långsammare än OpenVPN UDP men fungerar i nätverk där UDP inte fungerar bra.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Kan ge något högre anslutningshastighet.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Obs! På grund av operativsystemets krav kan DNS-förfrågningar gå förbi VPN-tunneln vid anslutning med IKEv2.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Programmet hittades inte</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>Programmet %1 hittades inte. Det kan ha tagits bort.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Välj ett program som ska gå förbi VPN</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Välj</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Automatisk killswitch – Bryt internetanslutningen om VPN-anslutningen avbryts</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Betrodda nätverk</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>Velmora ansluter inte automatiskt i betrodda nätverk</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Tillgängligt när killswitch är markerad</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Betrodda nätverk</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>VPN-protokoll</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Byt VPN-protokoll</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Program som går förbi VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Trafiken från de valda programmen går inte genom VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Välj appar</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Lägg till fler program</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>FÖRBI VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Välj program som ska gå förbi VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>LÄGG TILL PROGRAM</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Välj program som ska gå förbi VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>BEKRÄFTA FÖRBI VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>De valda programmen går förbi VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Bekräfta förbi VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Trafiken från de här programmen skyddas inte av VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Program som går förbi VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Program valda via filbläddraren (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Lista över kända program (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Visa färre</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Visa alla</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Välj program via filbläddraren</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Vilket program letar du efter?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Ny uppdatering tillgänglig</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>En ny version av Velmora finns (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Hämta</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Inte nu</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>En ny version av Velmora finns, men den kräver ett nyare operativsystem.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Kontrollen av uppdateringen misslyckades</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>Den hämtade uppdateringen kunde inte verifieras och installerades inte.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Uppdateringen misslyckades</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>Det gick inte att starta uppdateringen. Försök igen senare.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Sök efter uppdateringar</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Senast kontrollerat:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Söker efter uppdateringar…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora är uppdaterat.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>En ny uppdatering finns.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Installationen misslyckades</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>Det gick inte att installera uppdateringen. Försök igen senare.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>Det gick inte att installera uppdateringen. Starta om datorn och försök igen.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Uppdateringen är installerad</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora har uppdaterats.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora har uppdaterats. Starta om datorn för att slutföra uppdateringen.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Fel</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Allvarligt fel</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Fel</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Installera om</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Skicka rapport</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Administratörsbehörighet krävs</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Velmora-tjänsten måste startas om. Det kräver administratörsbehörighet.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Starta om tjänsten</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Installationen av drivrutinen misslyckades</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Det gick inte att installera nätverksdrivrutinen. Installera om Velmora.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Ett okänt fel uppstod.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora kan inte kommunicera med sin tjänst. Starta om datorn.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Ingen plats</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>Det gick inte att läsa in listan över platser. Kontrollera internetanslutningen.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>Det gick inte att starta VPN</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>Det gick inte att ändra nätverksinställningarna. Starta om datorn och försök igen.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Visa supportartikel</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Inget e-postprogram</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Inget standardprogram för e-post är valt. Skriv till oss på %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora kunde inte skapa sitt fönster.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora kunde inte rita sitt fönster, inte ens i kompatibilitetsläge. Uppdatera grafikdrivrutinen.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Fel i systemkonfigurationen</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>Systemkonfigurationen hindrar Velmora från att fungera. Kontakta support.</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>About</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>on</source>
        <translation>ON</translation>
    </message>
    <message>
        <source>off</source>
        <translation>OFF</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>ON</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>OFF</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Protection</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>No virtual location in use</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>How does this work?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Terms of service</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>We'd love to hear what you think of Velmora. Your feedback helps us make it better.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Something went wrong</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Could not download the server configuration. Please check your internet connection and try again.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>No internet connection</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Check your internet connection and try again.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Your subscription could not be verified. Please sign in again.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Contact support</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Try again</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Update now</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Reconnect now</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Tracking protection</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Websites and advertisers can track you while you browse.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Websites and advertisers are blocked from tracking you while you browse.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>Tracking protection blocks the trackers and tracking cookies that advertisers and analytics services use to follow you from site to site. The blocking happens on Velmora's servers, so it works only while Velmora is on. The counter shows how many tracking attempts have been blocked; Trace Atlas, where available, shows which trackers tried to follow you and on which sites.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Browsing protection</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>You are not protected against suspicious and harmful web sites.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>You are currently protected against suspicious and harmful web sites.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>Browsing protection blocks web sites that are known to spread malware, run scams or steal personal data. The sites are checked on Velmora's servers, so the protection works only while Velmora is on. The counter shows how many harmful sites have been blocked for you.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Tracking attempts blocked since you turned Velmora on.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>TRACKING ATTEMPTS BLOCKED</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Harmful sites blocked:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Tracking attempts blocked:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>This feature is currently not in use because Velmora is 'OFF'.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 attempt</numerusform>
            <numerusform>%1 attempts</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Stop logging</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Learn more</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>No data yet</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Logging: %1 remaining</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas is running.&lt;br/&gt;&lt;br/&gt;No data yet. Surf some web and come back for results.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>To see how you are being tracked, start 24-hour log and go surf some web!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Turn Velmora ON to start logging.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Welcome to Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas shows who is trying to track you while you browse the web.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>How it works</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Start a 24-hour log and browse as usual. Each node on the map is a site you visited or a tracker that was blocked.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Start a new log</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>See the tracking attempts Velmora blocked for you in Trace Atlas.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Unknown web site or app</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>No tracking attempts were recorded in the last %1 hours. Start a new log?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 tracking attempt came from a web site or app that we could not identify.</numerusform>
            <numerusform>%1 tracking attempts came from web sites or apps that we could not identify.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Clear records?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Are you certain you want to clear the records of blocked tracking attempts?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Yes, clear</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>No, keep them</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Step %1 of 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Logging finished</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas has finished recording. See who tried to track you!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Share your results</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>My Trace Atlas results</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas shows who tries to track you online.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>See who tried to track me online with Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>See who tried to track me</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas shows who tries to track you online. Try it yourself: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Try our real-time visual map showing tracking attempts on you!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas will launch into a separate window.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Show Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Tracking top 5</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>top trackers</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>top sites</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas recording: %1 remaining</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas paused: %1 remaining</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Recording paused. Turn protection on to resume.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>More info</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas finished recording</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Recording paused. &lt;a href='#'&gt;Turn Velmora ON to resume…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Blocked tracking attempts by this tracker:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Blocked tracking attempts:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Blocked visits to this malicious site:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Selected blocked tracker</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Selected site</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Selected malicious site</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>Wrong URL blocked? &lt;a href='#'&gt;Let us know&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>About Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. All rights reserved.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Privacy policy</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Third party software</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora uses the following third party software.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Click a name to read its licence.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Licence terms</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Visit our support site</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Run support tool</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Follow us on Twitter</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>FAQ and Velmora community</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Cannot send emails when Velmora is on?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Blocks trackers</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Blocks harmful sites</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Private search</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Private Search</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Search the web without being tracked</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>Private search keeps your searches to yourself: no search history, no profiling and no targeted ads.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Show me how</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>TRAFFIC PROTECTED</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>HARMFUL SITES BLOCKED</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Connecting to %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora is OFF. Your connection is not protected.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora is ON. Your connection is protected.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Back to Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Back to Help</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Back to About</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Suggested location</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>All locations</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Scroll for more</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora sends your internet traffic through an encrypted tunnel to a server in the location you choose, so web sites see that location instead of yours. Click a location in the list to choose it: while Velmora is on, your connection moves there at once; otherwise Velmora connects there the next time you turn it on. The suggested location is the one Velmora picks for you, and the globe shows where your chosen location is.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Exit Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>If you exit Velmora, your connection is no longer protected. Do you want to exit?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora is still running</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora keeps running in the background. Use the tray icon to open it again.</translation>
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
        <translation>Location: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Open Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Tell us what you think</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>No thanks</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Take the survey</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora is ready. Open it from the tray icon.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Let's start</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>One button to stay secure &amp; private online and access blocked content</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Protect your privacy with one click.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>I agree to the &lt;a href='%1'&gt;Terms of service&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Press the big button to turn VPN ON – This will hide your IP address, location and browsing from everyone – including your Internet Service Provider and us!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Press here if you want to change your virtual location. This lets you access services, websites and videos available only in that country.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Sign in to the network</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>This network needs you to sign in before Velmora can connect. Sign in from your browser and Velmora will connect automatically.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>COMPATIBILITY MODE</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Compatibility mode enabled</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora had trouble drawing its window and now uses a slower, compatible way to draw it. Restart Velmora to try the normal mode again.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Restart Velmora</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Recent locations:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Recent locations</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Automatic location</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Back to Settings</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Turn off all other VPN connections</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Turn off %1 Privacy VPN to connect to Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Got it</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Help us improve the product by sending &lt;a href='%1'&gt;non-personalized usage data&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Connection &amp; Status</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora starts automatically when you restart your computer</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora turns on Protection automatically when it starts</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Language settings</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Show connection notifications</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Trusted networks</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>Velmora does not connect automatically in trusted networks.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Improve service</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>VPN protocols</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Select the VPN protocol that Velmora uses.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Only OpenVPN is available on this device.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Works more reliably in different networks. Prefers UDP and uses TCP as fallback.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Normally slower than OpenVPN UDP but can be used in networks where UDP is not working well.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>May achieve slightly higher connection speeds.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Note: Due to OS requirements, DNS requests may bypass VPN tunnel while connecting with IKEv2.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Application not found</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>The application %1 could not be found. It may have been removed.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Select an application for VPN bypass</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Applications</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Automatic Killswitch - Cut off internet connection if the VPN connection is disrupted</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Trusted Networks</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>Velmora does not connect automatically in trusted networks</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Available when killswitch is checked</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Trusted Networks</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>VPN Protocol</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Change VPN Protocol</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Applications bypassing VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Traffic of the selected applications does not go through the VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Select Apps</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Add more applications</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>VPN BYPASS</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Select applications that will bypass VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>ADD APPLICATIONS</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Select applications that will bypass VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>CONFIRM VPN BYPASS</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>Selected applications will bypass VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Confirm VPN bypass</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Traffic of these applications is not protected by the VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Applications bypassing VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Applications selected via file browser (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Known list of applications (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>See less</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>See all</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Select applications via file browser</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Which application are you looking for?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>New update available</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>We have an updated version of Velmora for you to install (%1). Do you want to install it now? It will not take long but Velmora will be restarted and VPN connection will be disconnected during installation.</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Not now</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>A new version of Velmora is available, but it needs a newer operating system.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Update check failed</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>The downloaded update could not be verified and was not installed.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Update failed</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>The update could not be started. Please try again later.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Last checked:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Checking for updates…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora is up to date.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>A new update is available.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Installation failed</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>The update could not be installed. Please try again later.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>The update could not be installed. Restart your computer and try again.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Update installed</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora was updated successfully.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora was updated. Restart your computer to finish the update.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Fatal error</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Reinstall</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Send report</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Administrator rights needed</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>The Velmora service must be restarted. This needs administrator rights.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Restart service</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Driver installation failed</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>The network driver could not be installed. Please reinstall Velmora.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>An unknown error occurred.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora cannot talk to its service. Please restart your computer.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>No location</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>The list of locations could not be loaded. Please check your internet connection.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>VPN could not be started</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>The network settings could not be changed. Please restart your computer and try again.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Show support article</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>No e-mail program</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>No default e-mail program is set. Please write to us at %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora could not create its window.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora could not draw its window, not even in compatibility mode. Please update your graphics driver.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>System configuration error</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>Your system configuration prevents Velmora from working. Please contact support.</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Ustawienia</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>Informacje</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Zakończ</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Pomoc</translation>
    </message>
    <message>
        <source>on</source>
        <translation>WŁ.</translation>
    </message>
    <message>
        <source>off</source>
        <translation>WYŁ.</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>WŁ.</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>WYŁ.</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Ochrona</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Łączenie…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automatyczna</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Nie jest używana żadna wirtualna lokalizacja</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Jak to działa?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Warunki korzystania z usługi</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Opinie</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Chętnie poznamy Twoje zdanie o Velmora. Twoja opinia pomaga nam go ulepszać.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Zamknij</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Coś poszło nie tak</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Nie udało się pobrać konfiguracji serwera. Sprawdź połączenie z internetem i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Brak połączenia z internetem</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Sprawdź połączenie z internetem i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Gotowe</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Nie udało się zweryfikować subskrypcji. Zaloguj się ponownie.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Tak</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Skontaktuj się z pomocą techniczną</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Pomoc techniczna</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Spróbuj ponownie</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Ponów</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Zaktualizuj teraz</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Później</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Połącz ponownie teraz</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Ochrona przed śledzeniem</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Witryny i reklamodawcy mogą Cię śledzić podczas przeglądania.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Witryny i reklamodawcy nie mogą Cię śledzić podczas przeglądania.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>Ochrona przed śledzeniem blokuje elementy śledzące i śledzące pliki cookie, za pomocą których reklamodawcy i usługi analityczne podążają za Tobą od witryny do witryny. Blokowanie odbywa się na serwerach Velmory, więc działa tylko wtedy, gdy Velmora jest włączona. Licznik pokazuje, ile prób śledzenia zablokowano; Trace Atlas, jeśli jest dostępny, pokazuje, które elementy śledzące próbowały za Tobą podążać i na jakich witrynach.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Ochrona przeglądania</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Nie masz ochrony przed podejrzanymi i szkodliwymi witrynami.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Masz obecnie ochronę przed podejrzanymi i szkodliwymi witrynami.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>Ochrona przeglądania blokuje witryny znane z rozpowszechniania złośliwego oprogramowania, oszustw lub kradzieży danych osobowych. Witryny są sprawdzane na serwerach Velmory, więc ochrona działa tylko wtedy, gdy Velmora jest włączona. Licznik pokazuje, ile szkodliwych witryn zostało dla Ciebie zablokowanych.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Zablokowane próby śledzenia od włączenia Velmora.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>ZABLOKOWANE PRÓBY ŚLEDZENIA</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Zablokowane szkodliwe witryny:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Zablokowane próby śledzenia:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Ta funkcja nie jest obecnie używana, ponieważ Velmora jest WYŁĄCZONY.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 próba</numerusform>
            <numerusform>%1 prób</numerusform>
            <numerusform>%1 prób</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Zatrzymaj rejestrowanie</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Dowiedz się więcej</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Brak danych</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Rejestrowanie: pozostało %1</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas działa.&lt;br/&gt;&lt;br/&gt;Brak danych. Poprzeglądaj trochę internet i wróć, aby zobaczyć wyniki.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Aby zobaczyć, jak jesteś śledzony, rozpocznij 24-godzinny dziennik i przeglądaj internet!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Włącz Velmora, aby rozpocząć rejestrowanie.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Witamy w Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas pokazuje, kto próbuje Cię śledzić podczas przeglądania internetu.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Dalej</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Zamknij</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Pomiń</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Jak to działa</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Rozpocznij 24-godzinny dziennik i przeglądaj jak zwykle. Każdy węzeł na mapie to odwiedzona witryna lub zablokowany tracker.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Rozpocznij nowy dziennik</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Zobacz w Trace Atlas, jakie próby śledzenia zablokował dla Ciebie Velmora.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Nieznana witryna lub aplikacja</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>W ciągu ostatnich %1 godzin nie zarejestrowano prób śledzenia. Rozpocząć nowy dziennik?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 próba śledzenia pochodziła z witryny lub aplikacji, której nie udało się zidentyfikować.</numerusform>
            <numerusform>%1 prób śledzenia pochodziło z witryn lub aplikacji, których nie udało się zidentyfikować.</numerusform>
            <numerusform>%1 prób śledzenia pochodziło z witryn lub aplikacji, których nie udało się zidentyfikować.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Wyczyścić zapisy?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Czy na pewno chcesz wyczyścić zapisy zablokowanych prób śledzenia?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Tak, wyczyść</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Nie, zachowaj</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Krok %1 z 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Rejestrowanie zakończone</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas zakończył nagrywanie. Zobacz, kto próbował Cię śledzić!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Udostępnij wyniki</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Moje wyniki w Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas pokazuje, kto próbuje Cię śledzić w sieci.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Zobacz, kto próbował mnie śledzić w sieci – Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Zobacz, kto próbował mnie śledzić</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas pokazuje, kto próbuje Cię śledzić w sieci. Wypróbuj sam: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Wypróbuj naszą mapę prób śledzenia w czasie rzeczywistym!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas otworzy się w osobnym oknie.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Pokaż Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Śledzenie – top 5</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Zatrzymaj nagrywanie</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Rozpocznij nagrywanie</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>najczęstsze trackery</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>najczęstsze witryny</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas nagrywa: pozostało %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas wstrzymany: pozostało %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Nagrywanie wstrzymane. Włącz ochronę, aby wznowić.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Więcej informacji</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas zakończył nagrywanie</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Nagrywanie wstrzymane. &lt;a href='#'&gt;Włącz Velmora, aby wznowić…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Zablokowane próby śledzenia przez ten tracker:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Zablokowane próby śledzenia:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Zablokowane wizyty w tej złośliwej witrynie:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Wybrany zablokowany tracker</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Wybrana witryna</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Wybrana złośliwa witryna</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Udostępnij</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Eksportuj</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Usuń</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>Zablokowano niewłaściwy adres URL? &lt;a href='#'&gt;Daj nam znać&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>Informacje o Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Wersja %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. Wszelkie prawa zastrzeżone.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Polityka prywatności</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Oprogramowanie innych firm</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora korzysta z następującego oprogramowania innych firm.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Kliknij nazwę, aby przeczytać jej licencję.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Warunki licencji</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Odwiedź naszą witrynę pomocy technicznej</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Uruchom narzędzie pomocy technicznej</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Obserwuj nas na Twitterze</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>Często zadawane pytania i społeczność Velmora</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Nie możesz wysyłać e-maili, gdy Velmora jest włączony?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Blokuje trackery</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Blokuje szkodliwe witryny</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Prywatne wyszukiwanie</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Prywatne wyszukiwanie</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Szukaj w internecie bez śledzenia</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>Prywatne wyszukiwanie zachowuje Twoje wyszukiwania dla Ciebie: bez historii, bez profilowania i bez reklam ukierunkowanych.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Pokaż mi, jak</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>RUCH CHRONIONY</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>ZABLOKOWANE SZKODLIWE WITRYNY</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Brak połączenia</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Połączono</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Rozłączono</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Łączenie z %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora jest WYŁĄCZONY. Twoje połączenie nie jest chronione.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora jest WŁĄCZONY. Twoje połączenie jest chronione.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Powrót do Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Powrót do Pomocy</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Powrót do Informacji</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Sugerowana lokalizacja</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Wszystkie lokalizacje</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Przewiń, aby zobaczyć więcej</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora przesyła Twój ruch internetowy szyfrowanym tunelem do serwera w wybranej lokalizacji, dzięki czemu witryny widzą tę lokalizację zamiast Twojej. Kliknij lokalizację na liście, aby ją wybrać: gdy Velmora jest włączona, połączenie od razu się tam przenosi, a w przeciwnym razie Velmora połączy się z nią przy następnym włączeniu. Sugerowaną lokalizację wybiera dla Ciebie Velmora, a globus pokazuje, gdzie leży wybrana lokalizacja.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Zakończ Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Jeśli zakończysz Velmora, Twoje połączenie nie będzie już chronione. Czy chcesz zakończyć?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora nadal działa</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora nadal działa w tle. Użyj ikony w zasobniku systemowym, aby otworzyć go ponownie.</translation>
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
        <translation>Lokalizacja: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Otwórz Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Powiedz nam, co myślisz</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Nie, dziękuję</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Weź udział w ankiecie</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora jest gotowy. Otwórz go za pomocą ikony w zasobniku systemowym.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Zaczynajmy</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Jeden przycisk, by być bezpiecznym i anonimowym w sieci oraz mieć dostęp do zablokowanych treści</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Chroń swoją prywatność jednym kliknięciem.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Akceptuję &lt;a href='%1'&gt;warunki korzystania z usługi&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Naciśnij duży przycisk, aby WŁĄCZYĆ VPN – ukryje to Twój adres IP, lokalizację i przeglądanie przed wszystkimi – także przed dostawcą internetu i przed nami!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Naciśnij tutaj, jeśli chcesz zmienić wirtualną lokalizację. Uzyskasz dostęp do usług, witryn i filmów dostępnych tylko w tym kraju.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Zaloguj się do sieci</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Ta sieć wymaga zalogowania, zanim Velmora będzie mógł się połączyć. Zaloguj się w przeglądarce, a Velmora połączy się automatycznie.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>TRYB ZGODNOŚCI</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Włączono tryb zgodności</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora miał problem z rysowaniem okna i używa teraz wolniejszego, zgodnego sposobu. Uruchom ponownie Velmora, aby znów spróbować trybu normalnego.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Uruchom ponownie Velmora</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Ostatnie lokalizacje:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Ostatnie lokalizacje</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Lokalizacja automatyczna</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Powrót do Ustawień</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Wyłącz wszystkie inne połączenia VPN</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Wyłącz %1 Privacy VPN, aby połączyć się z Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Rozumiem</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Pomóż nam ulepszać produkt, wysyłając &lt;a href='%1'&gt;nieosobowe dane o użytkowaniu&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Połączenie i stan</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora uruchamia się automatycznie po ponownym uruchomieniu komputera</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora automatycznie włącza ochronę po uruchomieniu</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Ustawienia języka</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Pokazuj powiadomienia o połączeniu</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Zaufane sieci</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>Velmora nie łączy się automatycznie w zaufanych sieciach.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Zapisz</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Ulepszaj usługę</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>Protokoły VPN</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Wybierz protokół VPN używany przez Velmora.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Na tym urządzeniu dostępny jest tylko OpenVPN.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Działa bardziej niezawodnie w różnych sieciach. Preferuje UDP, a w razie potrzeby używa TCP.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Zwykle wolniejszy niż OpenVPN UDP, ale działa w sieciach, w których UDP działa słabo.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Może zapewnić nieco większą szybkość połączenia.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Uwaga: ze względu na wymagania systemu zapytania DNS mogą omijać tunel VPN podczas łączenia przez IKEv2.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Nie znaleziono aplikacji</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>Nie znaleziono aplikacji %1. Mogła zostać usunięta.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Wybierz aplikację, która będzie omijać VPN</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Aplikacje</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Wybierz</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Automatyczny killswitch – Odcina połączenie z internetem, gdy połączenie VPN zostanie przerwane</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Zaufane sieci</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>Velmora nie łączy się automatycznie w zaufanych sieciach</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Dostępne, gdy killswitch jest zaznaczony</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Zaufane sieci</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>Protokół VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Zmień protokół VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Aplikacje omijające VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Ruch wybranych aplikacji nie przechodzi przez VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Wybierz aplikacje</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Dodaj więcej aplikacji</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>OMIJANIE VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Wybierz aplikacje, które będą omijać VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>DODAJ APLIKACJE</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Wybierz aplikacje, które będą omijać VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>POTWIERDŹ OMIJANIE VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>Wybrane aplikacje będą omijać VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Potwierdź omijanie VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Ruch tych aplikacji nie jest chroniony przez VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Aplikacje omijające VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Aplikacje wybrane w przeglądarce plików (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Lista znanych aplikacji (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Pokaż mniej</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Pokaż wszystkie</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Wybierz aplikacje w przeglądarce plików</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Jakiej aplikacji szukasz?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Dostępna nowa aktualizacja</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Dostępna jest nowa wersja Velmora (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Pobierz</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Nie teraz</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Dostępna jest nowa wersja Velmora, ale wymaga nowszego systemu operacyjnego.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Sprawdzenie aktualizacji nie powiodło się</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>Nie udało się zweryfikować pobranej aktualizacji i nie została zainstalowana.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Aktualizacja nie powiodła się</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>Nie udało się uruchomić aktualizacji. Spróbuj ponownie później.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Sprawdź aktualizacje</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Ostatnio sprawdzono:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Sprawdzanie aktualizacji…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora jest aktualny.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>Dostępna jest nowa aktualizacja.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Instalacja nie powiodła się</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>Nie udało się zainstalować aktualizacji. Spróbuj ponownie później.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>Nie udało się zainstalować aktualizacji. Uruchom ponownie komputer i spróbuj jeszcze raz.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Zainstalowano aktualizację</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora został zaktualizowany.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora został zaktualizowany. Uruchom ponownie komputer, aby dokończyć aktualizację.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Błąd krytyczny</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Zainstaluj ponownie</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Wyślij raport</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Wymagane uprawnienia administratora</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Usługę Velmora trzeba uruchomić ponownie. Wymaga to uprawnień administratora.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Uruchom ponownie usługę</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Instalacja sterownika nie powiodła się</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Nie udało się zainstalować sterownika sieciowego. Zainstaluj ponownie Velmora.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Wystąpił nieznany błąd.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora nie może się komunikować ze swoją usługą. Uruchom ponownie komputer.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Brak lokalizacji</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>Nie udało się wczytać listy lokalizacji. Sprawdź połączenie z internetem.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>Nie udało się uruchomić VPN</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>Nie udało się zmienić ustawień sieci. Uruchom ponownie komputer i spróbuj jeszcze raz.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Pokaż artykuł pomocy</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Brak programu pocztowego</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Nie ustawiono domyślnego programu pocztowego. Napisz do nas na adres %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora nie mógł utworzyć swojego okna.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora nie mógł narysować swojego okna, nawet w trybie zgodności. Zaktualizuj sterownik karty graficznej.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Błąd konfiguracji systemu</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>Konfiguracja systemu uniemożliwia działanie Velmora. Skontaktuj się z pomocą techniczną.</translation>
    </message>
</context>
</TS>

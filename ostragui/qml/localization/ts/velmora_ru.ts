<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Справка</translation>
    </message>
    <message>
        <source>on</source>
        <translation>ВКЛ</translation>
    </message>
    <message>
        <source>off</source>
        <translation>ВЫКЛ</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>ВКЛ</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>ВЫКЛ</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Защита</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Подключение…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Автоматически</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Виртуальное местоположение не используется</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Как это работает?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Условия использования</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Отзыв</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Нам интересно, что вы думаете о Velmora. Ваш отзыв помогает нам сделать его лучше.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Что-то пошло не так</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Не удалось загрузить конфигурацию сервера. Проверьте подключение к интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Нет подключения к интернету</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Проверьте подключение к интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Не удалось проверить вашу подписку. Войдите снова.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Связаться со службой поддержки</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Поддержка</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Попробовать снова</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Обновить сейчас</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Позже</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Переподключиться сейчас</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Защита от отслеживания</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Сайты и рекламодатели могут отслеживать вас во время просмотра.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Сайтам и рекламодателям запрещено отслеживать вас во время просмотра.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>Защита от отслеживания блокирует трекеры и файлы cookie, с помощью которых рекламодатели и службы аналитики следуют за вами с сайта на сайт. Блокировка выполняется на серверах Velmora, поэтому работает, только пока Velmora включена. Счётчик показывает, сколько попыток отслеживания заблокировано; Trace Atlas, если он доступен, показывает, какие трекеры пытались следить за вами и на каких сайтах.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Защита при просмотре</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Вы не защищены от подозрительных и вредоносных сайтов.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Сейчас вы защищены от подозрительных и вредоносных сайтов.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>Защита при просмотре блокирует сайты, которые известны распространением вредоносных программ, мошенничеством или кражей личных данных. Сайты проверяются на серверах Velmora, поэтому защита работает, только пока Velmora включена. Счётчик показывает, сколько вредоносных сайтов было для вас заблокировано.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Заблокированные попытки отслеживания с момента включения Velmora.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>ЗАБЛОКИРОВАНО ПОПЫТОК ОТСЛЕЖИВАНИЯ</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Заблокировано вредоносных сайтов:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Заблокировано попыток отслеживания:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Эта функция сейчас не используется, так как Velmora выключен.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 попытка</numerusform>
            <numerusform>%1 попыток</numerusform>
            <numerusform>%1 попыток</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Остановить запись</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Подробнее</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Данных пока нет</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Запись: осталось %1</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas работает.&lt;br/&gt;&lt;br/&gt;Данных пока нет. Посетите несколько сайтов и возвращайтесь за результатами.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Чтобы увидеть, как вас отслеживают, запустите 24-часовой журнал и посетите несколько сайтов!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Включите Velmora, чтобы начать запись.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Добро пожаловать в Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas показывает, кто пытается отслеживать вас в интернете.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Далее</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Пропустить</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Как это работает</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Запустите 24-часовой журнал и пользуйтесь интернетом как обычно. Каждый узел на карте — посещённый сайт или заблокированный трекер.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Начать новый журнал</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Посмотрите в Trace Atlas, какие попытки отслеживания Velmora заблокировал для вас.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Неизвестный сайт или приложение</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>За последние %1 ч попыток отслеживания не зафиксировано. Начать новый журнал?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 попытка отслеживания поступила с сайта или из приложения, которые мы не смогли определить.</numerusform>
            <numerusform>%1 попыток отслеживания поступило с сайтов или из приложений, которые мы не смогли определить.</numerusform>
            <numerusform>%1 попыток отслеживания поступило с сайтов или из приложений, которые мы не смогли определить.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Очистить записи?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Вы действительно хотите очистить записи о заблокированных попытках отслеживания?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Да, очистить</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Нет, оставить</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Шаг %1 из 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Запись завершена</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas завершил запись. Узнайте, кто пытался вас отслеживать!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Поделитесь результатами</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Мои результаты в Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas показывает, кто пытается отслеживать вас в интернете.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Посмотри, кто пытался отслеживать меня в интернете, — Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Посмотри, кто пытался меня отслеживать</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas показывает, кто пытается отслеживать вас в интернете. Попробуйте сами: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Попробуйте нашу карту попыток отслеживания в реальном времени!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas откроется в отдельном окне.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Показать Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Топ-5 отслеживания</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Остановить запись</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Начать запись</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>главные трекеры</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>главные сайты</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas записывает: осталось %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas приостановлен: осталось %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Запись приостановлена. Включите защиту, чтобы продолжить.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Подробности</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas завершил запись</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Запись приостановлена. &lt;a href='#'&gt;Включите Velmora, чтобы продолжить…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Заблокировано попыток этого трекера:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Заблокировано попыток отслеживания:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Заблокировано посещений этого вредоносного сайта:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Выбранный заблокированный трекер</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Выбранный сайт</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Выбранный вредоносный сайт</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Поделиться</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Экспортировать</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>URL заблокирован по ошибке? &lt;a href='#'&gt;Сообщите нам&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>О Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Версия %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>© %1 Corvalt. Все права защищены.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Политика конфиденциальности</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Сторонние программы</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora использует следующие сторонние программы.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Нажмите на название, чтобы прочитать лицензию.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Условия лицензии</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Посетите наш сайт поддержки</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Запустить средство поддержки</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Следите за нами в Twitter</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>Вопросы и ответы и сообщество Velmora</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Не удаётся отправлять почту, когда Velmora включён?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Блокирует трекеры</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Блокирует вредоносные сайты</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Приватный поиск</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Приватный поиск</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Ищите в интернете без отслеживания</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>Приватный поиск сохраняет ваши запросы в тайне: без истории, без профилирования и без таргетированной рекламы.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Покажите как</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>ТРАФИК ЗАЩИЩЁН</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>ЗАБЛОКИРОВАНО ВРЕДОНОСНЫХ САЙТОВ</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Нет подключения</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Подключено</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Отключено</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Подключение к %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora ВЫКЛЮЧЕН. Ваше подключение не защищено.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora ВКЛЮЧЁН. Ваше подключение защищено.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Назад в Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Назад к справке</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Назад к сведениям о программе</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Рекомендуемое местоположение</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Все местоположения</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Прокрутите, чтобы увидеть больше</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora направляет ваш интернет-трафик по зашифрованному туннелю на сервер в выбранном местоположении, поэтому сайты видят это местоположение вместо вашего. Чтобы выбрать местоположение, щёлкните его в списке: если Velmora включена, подключение сразу переходит туда, иначе Velmora подключится туда при следующем включении. Рекомендуемое местоположение Velmora выбирает для вас, а глобус показывает, где находится выбранное местоположение.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Выйти из Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Если выйти из Velmora, ваше подключение больше не будет защищено. Выйти?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora продолжает работать</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora продолжает работать в фоновом режиме. Откройте его снова с помощью значка в области уведомлений.</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_tb</source>
        <translation>%1 ТБ</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_gb</source>
        <translation>%1 ГБ</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_mb</source>
        <translation>%1 МБ</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_kb</source>
        <translation>%1 КБ</translation>
    </message>
    <message>
        <source>desktop_location_set_btn</source>
        <translation>Местоположение: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Открыть Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Расскажите, что вы думаете</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Нет, спасибо</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Пройти опрос</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora готов. Откройте его с помощью значка в области уведомлений.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Начнём</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Одна кнопка для безопасности и приватности в интернете и доступа к заблокированному контенту</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Защитите свою конфиденциальность одним нажатием.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Я принимаю &lt;a href='%1'&gt;условия использования&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Нажмите большую кнопку, чтобы ВКЛЮЧИТЬ VPN — это скроет ваш IP-адрес, местоположение и историю просмотра от всех — включая вашего интернет-провайдера и нас!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Нажмите здесь, чтобы сменить виртуальное местоположение. Так вы получите доступ к сервисам, сайтам и видео, доступным только в этой стране.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Войдите в сеть</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Эта сеть требует входа, прежде чем Velmora сможет подключиться. Войдите в браузере, и Velmora подключится автоматически.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>РЕЖИМ СОВМЕСТИМОСТИ</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Режим совместимости включён</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora не смог нормально отрисовать окно и теперь использует более медленный совместимый способ. Перезапустите Velmora, чтобы снова попробовать обычный режим.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Перезапустить Velmora</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Недавние местоположения:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Недавние местоположения</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Автоматическое местоположение</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Назад к настройкам</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Отключите все остальные VPN-подключения</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Отключите %1 Privacy VPN, чтобы подключиться к Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Понятно</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Помогите нам улучшить продукт, отправляя &lt;a href='%1'&gt;обезличенные данные об использовании&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Подключение и состояние</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora запускается автоматически при перезагрузке компьютера</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora автоматически включает защиту при запуске</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Настройки языка</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Показывать уведомления о подключении</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Доверенные сети</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>В доверенных сетях Velmora не подключается автоматически.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Улучшение сервиса</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>Протоколы VPN</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Выберите протокол VPN, который использует Velmora.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>На этом устройстве доступен только OpenVPN.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Надёжнее работает в разных сетях. Предпочитает UDP и при необходимости переходит на TCP.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Обычно медленнее, чем OpenVPN UDP, но работает в сетях, где UDP работает плохо.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Может обеспечить немного более высокую скорость подключения.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Примечание: из-за требований ОС DNS-запросы при подключении через IKEv2 могут идти в обход VPN-туннеля.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Приложение не найдено</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>Приложение %1 не найдено. Возможно, оно было удалено.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Выберите приложение, которое будет работать в обход VPN</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Приложения</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Выбрать</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Автоматический killswitch — отключает интернет, если VPN-подключение прервано</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Доверенные сети</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>В доверенных сетях Velmora не подключается автоматически</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Доступно, если отмечен killswitch</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Доверенные сети</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>Протокол VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Сменить протокол VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Приложения в обход VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Трафик выбранных приложений не проходит через VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Выбрать приложения</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Добавить приложения</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>ОБХОД VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Выберите приложения, которые будут работать в обход VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>ДОБАВИТЬ ПРИЛОЖЕНИЯ</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Выберите приложения, которые будут работать в обход VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>ПОДТВЕРДИТЕ ОБХОД VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>Выбранные приложения будут работать в обход VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Подтвердить обход VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Трафик этих приложений не защищён VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Приложения в обход VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Приложения, выбранные в проводнике (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Список известных приложений (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Показать меньше</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Показать все</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Выбрать приложения в проводнике</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Какое приложение вы ищете?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Доступно новое обновление</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Доступна новая версия Velmora (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Скачать</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Не сейчас</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Доступна новая версия Velmora, но для неё нужна более новая операционная система.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Ошибка проверки обновления</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>Не удалось проверить загруженное обновление, и оно не было установлено.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Ошибка обновления</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>Не удалось запустить обновление. Повторите попытку позже.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Проверить обновления</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Последняя проверка:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Поиск обновлений…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora обновлён.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>Доступно новое обновление.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Ошибка установки</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>Не удалось установить обновление. Повторите попытку позже.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>Не удалось установить обновление. Перезагрузите компьютер и повторите попытку.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Обновление установлено</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora успешно обновлён.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora обновлён. Перезагрузите компьютер, чтобы завершить обновление.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Критическая ошибка</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Переустановить</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Отправить отчёт</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Нужны права администратора</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Службу Velmora нужно перезапустить. Для этого нужны права администратора.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Перезапустить службу</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Ошибка установки драйвера</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Не удалось установить сетевой драйвер. Переустановите Velmora.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Произошла неизвестная ошибка.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora не может связаться со своей службой. Перезагрузите компьютер.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Нет местоположения</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>Не удалось загрузить список местоположений. Проверьте подключение к интернету.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>Не удалось запустить VPN</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>Не удалось изменить сетевые настройки. Перезагрузите компьютер и повторите попытку.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Показать статью поддержки</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Нет почтовой программы</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Почтовая программа по умолчанию не задана. Напишите нам на %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora не удалось создать окно.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora не удалось отрисовать окно даже в режиме совместимости. Обновите драйвер видеокарты.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Ошибка конфигурации системы</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>Конфигурация системы не позволяет Velmora работать. Обратитесь в службу поддержки.</translation>
    </message>
</context>
</TS>

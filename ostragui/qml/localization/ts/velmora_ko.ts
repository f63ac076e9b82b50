<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>설정</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>정보</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>help</source>
        <translation>도움말</translation>
    </message>
    <message>
        <source>on</source>
        <translation>켜짐</translation>
    </message>
    <message>
        <source>off</source>
        <translation>꺼짐</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>켜짐</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>꺼짐</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>보호</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>연결 중…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>자동</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>사용 중인 가상 위치 없음</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>작동 방식</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>서비스 약관</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>피드백</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Velmora에 대한 의견을 들려주세요. 보내주신 피드백은 제품 개선에 도움이 됩니다.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>닫기</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>문제가 발생했습니다</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>서버 구성을 다운로드할 수 없습니다. 인터넷 연결을 확인한 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>인터넷에 연결되어 있지 않음</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>인터넷 연결을 확인한 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>완료</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>구독을 확인할 수 없습니다. 다시 로그인하세요.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>예</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>지원팀에 문의</translation>
    </message>
    <message>
        <source>support</source>
        <translation>지원</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>다시 시도</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>재시도</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>지금 업데이트</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>나중에</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>지금 다시 연결</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>추적 방지</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>웹사이트와 광고주가 탐색 중에 사용자를 추적할 수 있습니다.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>웹사이트와 광고주가 탐색 중에 사용자를 추적하지 못하도록 차단합니다.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>추적 방지는 광고주와 분석 서비스가 사이트에서 사이트로 사용자를 따라다니는 데 쓰는 추적기와 추적 쿠키를 차단합니다. 차단은 Velmora 서버에서 이루어지므로 Velmora가 켜져 있을 때만 작동합니다. 카운터는 차단된 추적 시도 수를 보여 주며, Trace Atlas를 사용할 수 있는 경우 어떤 추적기가 어느 사이트에서 사용자를 따라가려 했는지 보여 줍니다.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>탐색 보호</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>의심스럽고 유해한 웹사이트로부터 보호되지 않습니다.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>현재 의심스럽고 유해한 웹사이트로부터 보호되고 있습니다.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>탐색 보호는 악성 코드를 퍼뜨리거나 사기를 치거나 개인 정보를 훔치는 것으로 알려진 웹사이트를 차단합니다. 사이트 확인은 Velmora 서버에서 이루어지므로 Velmora가 켜져 있을 때만 보호가 작동합니다. 카운터는 지금까지 차단된 유해 사이트 수를 보여 줍니다.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Velmora를 켠 후 차단된 추적 시도입니다.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>차단된 추적 시도</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>차단된 유해 사이트:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>차단된 추적 시도:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Velmora가 꺼져 있어 현재 이 기능을 사용하지 않습니다.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1회 시도</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>기록 중지</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>자세히 알아보기</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>아직 데이터 없음</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>기록 중: %1 남음</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas가 실행 중입니다.&lt;br/&gt;&lt;br/&gt;아직 데이터가 없습니다. 웹을 잠시 탐색한 후 결과를 확인하세요.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>추적당하는 방식을 보려면 24시간 기록을 시작하고 웹을 탐색하세요!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>기록을 시작하려면 Velmora를 켜세요.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Trace Atlas에 오신 것을 환영합니다</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas는 웹을 탐색하는 동안 누가 사용자를 추적하려 하는지 보여줍니다.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>다음</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>닫기</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>건너뛰기</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>작동 방식</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>24시간 기록을 시작하고 평소처럼 탐색하세요. 지도의 각 노드는 방문한 사이트 또는 차단된 추적기입니다.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>새 기록 시작</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Velmora가 차단한 추적 시도를 Trace Atlas에서 확인하세요.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>알 수 없는 웹사이트 또는 앱</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>지난 %1시간 동안 기록된 추적 시도가 없습니다. 새 기록을 시작할까요?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1회의 추적 시도가 확인할 수 없는 웹사이트 또는 앱에서 발생했습니다.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>기록을 지울까요?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>차단된 추적 시도 기록을 지우시겠습니까?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>예, 지웁니다</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>아니요, 유지합니다</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>%1/2단계</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>기록 완료</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas 기록이 끝났습니다. 누가 추적하려 했는지 확인하세요!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>결과 공유</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>내 Trace Atlas 결과</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas는 온라인에서 누가 나를 추적하려 하는지 보여줍니다.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Velmora Trace Atlas로 온라인에서 누가 나를 추적하려 했는지 확인하세요: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>누가 나를 추적하려 했는지 확인하세요</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas는 온라인에서 누가 나를 추적하려 하는지 보여줍니다. 직접 사용해 보세요: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>실시간 추적 시도 지도를 사용해 보세요!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas가 별도의 창에서 열립니다.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Trace Atlas 표시</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>추적 상위 5개</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>기록 중지</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>기록 시작</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>상위 추적기</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>상위 사이트</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas 기록 중: %1 남음</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas 일시 중지됨: %1 남음</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>기록이 일시 중지되었습니다. 계속하려면 보호를 켜세요.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>추가 정보</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas 기록이 끝났습니다</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>기록이 일시 중지되었습니다. &lt;a href='#'&gt;계속하려면 Velmora를 켜세요…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>이 추적기의 차단된 추적 시도:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>차단된 추적 시도:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>이 악성 사이트에 대한 차단된 방문:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>선택한 차단된 추적기</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>선택한 사이트</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>선택한 악성 사이트</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>공유</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>내보내기</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>삭제</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>URL이 잘못 차단되었나요? &lt;a href='#'&gt;알려주세요&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>Velmora 정보</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>버전 %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. All rights reserved.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>개인정보 처리방침</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>타사 소프트웨어</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora는 다음 타사 소프트웨어를 사용합니다.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>이름을 클릭하면 라이선스를 볼 수 있습니다.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>라이선스 조건</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>지원 사이트 방문</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>지원 도구 실행</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Twitter에서 팔로우하기</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>FAQ 및 Velmora 커뮤니티</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Velmora를 켜면 이메일을 보낼 수 없나요?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>추적기 차단</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>유해 사이트 차단</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>비공개 검색</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>비공개 검색</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>추적 없이 웹 검색</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>비공개 검색은 검색 내용을 나만 알 수 있게 합니다. 검색 기록, 프로파일링, 맞춤형 광고가 없습니다.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>방법 보기</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>보호된 트래픽</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>차단된 유해 사이트</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>연결되지 않음</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>연결됨</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>연결 끊김</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>%1에 연결 중…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora가 꺼져 있습니다. 연결이 보호되지 않습니다.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora가 켜져 있습니다. 연결이 보호됩니다.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Velmora로 돌아가기</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>도움말로 돌아가기</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>정보로 돌아가기</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>추천 위치</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>모든 위치</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>스크롤하여 더 보기</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora는 인터넷 트래픽을 암호화된 터널을 통해 선택한 위치의 서버로 보내므로 웹사이트에는 사용자의 위치 대신 그 위치가 보입니다. 목록에서 위치를 클릭하면 선택됩니다. Velmora가 켜져 있으면 연결이 즉시 그곳으로 옮겨지고, 꺼져 있으면 다음에 켤 때 그곳으로 연결됩니다. 추천 위치는 Velmora가 사용자를 위해 고른 위치이며, 지구본은 선택한 위치가 어디인지 보여 줍니다.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Velmora 종료</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Velmora를 종료하면 연결이 더 이상 보호되지 않습니다. 종료하시겠습니까?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora가 계속 실행 중입니다</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora는 백그라운드에서 계속 실행됩니다. 알림 영역 아이콘으로 다시 열 수 있습니다.</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_tb</source>
        <translation>%1TB</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_gb</source>
        <translation>%1GB</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_mb</source>
        <translation>%1MB</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_kb</source>
        <translation>%1KB</translation>
    </message>
    <message>
        <source>desktop_location_set_btn</source>
        <translation>위치: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Velmora 열기</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>의견을 들려주세요</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>괜찮습니다</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>설문 참여</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora가 준비되었습니다. 알림 영역 아이콘에서 여세요.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>시작하기</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>버튼 하나로 온라인에서 안전하고 비공개로 유지하고 차단된 콘텐츠에 액세스하세요</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>클릭 한 번으로 개인정보를 보호하세요.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>&lt;a href='%1'&gt;서비스 약관&lt;/a&gt;에 동의합니다</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>큰 버튼을 눌러 VPN을 켜세요. IP 주소, 위치, 탐색 기록이 인터넷 서비스 제공업체와 저희를 포함한 모든 사람에게 숨겨집니다!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>가상 위치를 변경하려면 여기를 누르세요. 해당 국가에서만 제공되는 서비스, 웹사이트, 동영상에 액세스할 수 있습니다.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>네트워크에 로그인</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Velmora가 연결하려면 이 네트워크에 먼저 로그인해야 합니다. 브라우저에서 로그인하면 Velmora가 자동으로 연결됩니다.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>호환 모드</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>호환 모드가 사용 설정됨</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora가 창을 그리는 데 문제가 있어 느리지만 호환되는 방식을 사용하고 있습니다. 일반 모드를 다시 시도하려면 Velmora를 다시 시작하세요.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Velmora 다시 시작</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>최근 위치:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>최근 위치</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>자동 위치</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>설정으로 돌아가기</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>다른 VPN 연결을 모두 끄세요</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Velmora VPN에 연결하려면 %1 Privacy VPN을 끄세요.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>확인했습니다</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>&lt;a href='%1'&gt;개인을 식별하지 않는 사용 데이터&lt;/a&gt;를 보내 제품 개선에 도움을 주세요.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>연결 및 상태</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>컴퓨터를 다시 시작하면 Velmora가 자동으로 시작됩니다</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora가 시작될 때 자동으로 보호를 켭니다</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>언어 설정</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>연결 알림 표시</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>신뢰할 수 있는 네트워크</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>신뢰할 수 있는 네트워크에서는 Velmora가 자동으로 연결되지 않습니다.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>저장</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>서비스 개선</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>VPN 프로토콜</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Velmora가 사용할 VPN 프로토콜을 선택하세요.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>이 장치에서는 OpenVPN만 사용할 수 있습니다.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>다양한 네트워크에서 더 안정적으로 작동합니다. UDP를 우선 사용하고 필요하면 TCP로 전환합니다.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>일반적으로 OpenVPN UDP보다 느리지만 UDP가 잘 작동하지 않는 네트워크에서 사용할 수 있습니다.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>연결 속도가 약간 더 빠를 수 있습니다.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>참고: OS 요구 사항으로 인해 IKEv2로 연결하는 동안 DNS 요청이 VPN 터널을 우회할 수 있습니다.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>애플리케이션을 찾을 수 없음</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>애플리케이션 %1을(를) 찾을 수 없습니다. 제거되었을 수 있습니다.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>VPN을 우회할 애플리케이션 선택</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>애플리케이션</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>선택</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>자동 킬스위치 - VPN 연결이 끊기면 인터넷 연결을 차단합니다</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>신뢰할 수 있는 네트워크</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>신뢰할 수 있는 네트워크에서는 Velmora가 자동으로 연결되지 않습니다</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>킬스위치를 선택하면 사용할 수 있습니다</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>신뢰할 수 있는 네트워크</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>VPN 프로토콜</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>VPN 프로토콜 변경</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>VPN을 우회하는 애플리케이션(%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>선택한 애플리케이션의 트래픽은 VPN을 거치지 않습니다</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>앱 선택</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>애플리케이션 추가</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>VPN 우회</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>VPN을 우회할 애플리케이션을 선택하세요</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>애플리케이션 추가</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>VPN을 우회할 애플리케이션을 선택하세요</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>VPN 우회 확인</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>선택한 애플리케이션은 VPN을 우회합니다</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>VPN 우회 확인</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>이 애플리케이션의 트래픽은 VPN으로 보호되지 않습니다.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>VPN을 우회하는 애플리케이션(%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>파일 브라우저로 선택한 애플리케이션(%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>알려진 애플리케이션 목록(%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>간단히 보기</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>모두 보기</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>파일 브라우저로 애플리케이션 선택</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>어떤 애플리케이션을 찾으시나요?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>새 업데이트 사용 가능</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Velmora의 새 버전을 사용할 수 있습니다 (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>다운로드</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>나중에 하기</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Velmora의 새 버전을 사용할 수 있지만 더 최신 운영 체제가 필요합니다.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>업데이트 확인 실패</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>다운로드한 업데이트를 확인할 수 없어 설치하지 않았습니다.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>업데이트 실패</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>업데이트를 시작할 수 없습니다. 나중에 다시 시도하세요.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>업데이트 확인</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>마지막 확인:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>업데이트 확인 중…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora가 최신 상태입니다.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>새 업데이트를 사용할 수 있습니다.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>설치 실패</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>업데이트를 설치할 수 없습니다. 나중에 다시 시도하세요.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>업데이트를 설치할 수 없습니다. 컴퓨터를 다시 시작한 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>업데이트 설치됨</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora가 업데이트되었습니다.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora가 업데이트되었습니다. 업데이트를 완료하려면 컴퓨터를 다시 시작하세요.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>오류</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>치명적인 오류</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>오류</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>다시 설치</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>보고서 보내기</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>관리자 권한 필요</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Velmora 서비스를 다시 시작해야 합니다. 관리자 권한이 필요합니다.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>서비스 다시 시작</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>드라이버 설치 실패</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>네트워크 드라이버를 설치할 수 없습니다. Velmora를 다시 설치하세요.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>알 수 없는 오류가 발생했습니다.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora가 서비스와 통신할 수 없습니다. 컴퓨터를 다시 시작하세요.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>위치 없음</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>위치 목록을 불러올 수 없습니다. 인터넷 연결을 확인하세요.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>VPN을 시작할 수 없음</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>네트워크 설정을 변경할 수 없습니다. 컴퓨터를 다시 시작한 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>지원 문서 보기</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>이메일 프로그램 없음</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>기본 이메일 프로그램이 설정되어 있지 않습니다. %1(으)로 연락해 주세요.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora가 창을 만들 수 없습니다.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora가 호환 모드에서도 창을 그릴 수 없습니다. 그래픽 드라이버를 업데이트하세요.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>시스템 구성 오류</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>시스템 구성 때문에 Velmora가 작동하지 않습니다. 지원팀에 문의하세요.</translation>
    </message>
</context>
</TS>

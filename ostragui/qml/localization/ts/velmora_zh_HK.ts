<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_HK" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>help</source>
        <translation>說明</translation>
    </message>
    <message>
        <source>on</source>
        <translation>開</translation>
    </message>
    <message>
        <source>off</source>
        <translation>關</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>開</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>關</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>保護</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>正在連線…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>自動</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>未使用虛擬位置</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>這是如何運作的?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>服務條款</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>意見回饋</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>我們很想知道您對 Velmora 的看法。您的意見有助我們改進產品。</translation>
    </message>
    <message>
        <source>close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>發生問題</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>無法下載伺服器設定。請檢查您的互聯網連線,然後再試一次。</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>沒有互聯網連線</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>請檢查您的互聯網連線,然後再試一次。</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>無法驗證您的訂閱。請重新登入。</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>聯絡支援</translation>
    </message>
    <message>
        <source>support</source>
        <translation>支援</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>再試一次</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>重試</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>立即更新</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>稍後</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>立即重新連線</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>追蹤保護</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>網站和廣告商可在您瀏覽時追蹤您。</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>網站和廣告商在您瀏覽時無法追蹤您。</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>追蹤保護會封鎖廣告商和分析服務用來在不同網站之間跟隨您的追蹤器和追蹤 Cookie。封鎖在 Velmora 的伺服器上進行,因此只會在 Velmora 開啟時生效。計數器會顯示已封鎖的追蹤嘗試次數;如可使用 Trace Atlas,它會顯示哪些追蹤器曾在哪些網站嘗試跟隨您。</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>瀏覽保護</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>您未受到保護,無法防範可疑和有害的網站。</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>您目前受到保護,可防範可疑和有害的網站。</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>瀏覽保護會封鎖已知散播惡意軟件、進行詐騙或竊取個人資料的網站。網站會在 Velmora 的伺服器上檢查,因此保護只會在 Velmora 開啟時生效。計數器會顯示已為您封鎖的有害網站數目。</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>自您開啟 Velmora 以來封鎖的追蹤嘗試。</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>已封鎖的追蹤嘗試</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>已封鎖的有害網站:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>已封鎖的追蹤嘗試:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>由於 Velmora 已關閉,此功能目前未在使用中。</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 次嘗試</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>停止記錄</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>了解詳情</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>尚無資料</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>記錄中:剩餘 %1</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas 正在執行。&lt;br/&gt;&lt;br/&gt;尚無資料。請先瀏覽一下網頁,再回來查看結果。</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>若要了解您如何被追蹤,請開始 24 小時記錄並瀏覽網頁!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>請開啟 Velmora 以開始記錄。</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>歡迎使用 Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas 會顯示誰在您瀏覽網頁時嘗試追蹤您。</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>略過</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>運作方式</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>開始 24 小時記錄並照常瀏覽。地圖上的每個節點都是您造訪過的網站或已封鎖的追蹤器。</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>開始新記錄</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>在 Trace Atlas 查看 Velmora 為您封鎖的追蹤嘗試。</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>不明網站或應用程式</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>過去 %1 小時內沒有記錄到追蹤嘗試。要開始新記錄嗎?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>有 %1 次追蹤嘗試來自我們無法識別的網站或應用程式。</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>清除記錄?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>確定要清除已封鎖追蹤嘗試的記錄嗎?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>是,清除</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>否,保留</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>第 %1 步,共 2 步</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>記錄已完成</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas 已完成記錄。看看誰曾嘗試追蹤您!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>分享您的結果</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>我的 Trace Atlas 結果</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas 會顯示誰在網上嘗試追蹤您。</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>用 Velmora Trace Atlas 看看誰曾在網上嘗試追蹤我:%1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>看看誰曾嘗試追蹤我</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas 會顯示誰在網上嘗試追蹤您。親自試試吧:%1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>試試我們的即時追蹤嘗試視覺地圖!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas 將在獨立視窗中開啟。</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>顯示 Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>追蹤前 5 名</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>停止記錄</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>開始記錄</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>主要追蹤器</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>主要網站</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas 記錄中:剩餘 %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas 已暫停:剩餘 %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>記錄已暫停。請開啟保護以繼續。</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>更多資訊</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas 已完成記錄</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>記錄已暫停。&lt;a href='#'&gt;開啟 Velmora 以繼續…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>此追蹤器的已封鎖追蹤嘗試:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>已封鎖的追蹤嘗試:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>已封鎖的此惡意網站造訪:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>已選取的已封鎖追蹤器</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>已選取的網站</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>已選取的惡意網站</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>分享</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>匯出</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>刪除</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>網址被錯誤封鎖?&lt;a href='#'&gt;告訴我們&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>關於 Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>版本 %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. 版權所有。</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>私隱政策</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>第三方軟件</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora 使用下列第三方軟件。</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>按一下名稱以閱讀其授權。</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>授權條款</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>瀏覽我們的支援網站</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>執行支援工具</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>在 Twitter 上關注我們</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>常見問題及 Velmora 社群</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>開啟 Velmora 時無法傳送電郵?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>封鎖追蹤器</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>封鎖有害網站</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>私人搜尋</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>私人搜尋</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>搜尋網頁而不被追蹤</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>私人搜尋會讓您的搜尋內容只屬於您:沒有搜尋記錄、沒有建立個人檔案,也沒有針對性廣告。</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>示範給我看</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>受保護的流量</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>已封鎖的有害網站</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>未連線</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>已連線</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>已中斷連線</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>正在連線至 %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora 已關閉。您的連線未受保護。</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora 已開啟。您的連線已受保護。</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>返回 Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>返回說明</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>返回關於</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>建議位置</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>所有位置</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>捲動以查看更多</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora 會經加密通道把您的互聯網流量送到您所選位置的伺服器,因此網站看到的是該位置而非您的所在地。在清單中按一下位置即可選擇:Velmora 開啟時,連線會立即轉到該處;否則 Velmora 會在您下次開啟時連線到該處。建議位置是 Velmora 為您挑選的位置,地球儀會顯示您所選位置的所在。</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>結束 Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>結束 Velmora 後,您的連線將不再受保護。要結束嗎?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora 仍在執行</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora 會繼續在背景執行。請使用通知區域圖示再次開啟。</translation>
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
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>desktop_location_set_btn</source>
        <translation>位置:%1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>開啟 Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>告訴我們您的想法</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>不用了,謝謝</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>參與問卷調查</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora 已準備就緒。請從通知區域圖示開啟。</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>開始使用</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>一個按鈕,即可在網上保持安全和私隱,並存取被封鎖的內容</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>一按即可保護您的私隱。</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>我同意&lt;a href='%1'&gt;服務條款&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>按下大按鈕即可開啟 VPN – 這會向所有人隱藏您的 IP 位址、位置和瀏覽活動 – 包括您的互聯網服務供應商和我們!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>如要變更虛擬位置,請按這裡。您可以存取僅在該國家/地區提供的服務、網站和影片。</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>登入網絡</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>此網絡需要您先登入,Velmora 才能連線。請在瀏覽器中登入,Velmora 會自動連線。</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>相容模式</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>已啟用相容模式</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora 在繪製視窗時遇到問題,現正使用較慢但相容的方式。請重新啟動 Velmora 以再次嘗試一般模式。</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>重新啟動 Velmora</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>最近位置:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>最近位置</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>自動位置</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>返回設定</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>請關閉所有其他 VPN 連線</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>請關閉 %1 Privacy VPN 以連線至 Velmora VPN。</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>知道了</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>傳送&lt;a href='%1'&gt;非個人化使用資料&lt;/a&gt;,協助我們改進產品。</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>連線與狀態</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>重新啟動電腦時自動啟動 Velmora</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora 啟動時自動開啟保護</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>語言設定</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>顯示連線通知</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>信任的網絡</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>Velmora 不會在信任的網絡中自動連線。</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>儲存</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>改善服務</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>VPN 通訊協定</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>選取 Velmora 使用的 VPN 通訊協定。</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>此裝置只提供 OpenVPN。</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>在不同網絡中運作更可靠。優先使用 UDP,必要時改用 TCP。</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>通常比 OpenVPN UDP 慢,但可在 UDP 運作不佳的網絡中使用。</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>可能達到稍高的連線速度。</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>注意:由於作業系統的要求,使用 IKEv2 連線時 DNS 要求可能會繞過 VPN 通道。</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>找不到應用程式</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>找不到應用程式 %1。它可能已被移除。</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>選取要繞過 VPN 的應用程式</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>應用程式</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>選取</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>自動斷網保護 – VPN 連線中斷時切斷互聯網連線</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>信任的網絡</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>Velmora 不會在信任的網絡中自動連線</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>勾選斷網保護後即可使用</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>信任的網絡</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>VPN 通訊協定</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>變更 VPN 通訊協定</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>繞過 VPN 的應用程式 (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>所選應用程式的流量不會經過 VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>選取應用程式</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>新增更多應用程式</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>繞過 VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>選取要繞過 VPN 的應用程式</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>新增應用程式</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>選取要繞過 VPN 的應用程式</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>確認繞過 VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>所選應用程式將會繞過 VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>確認繞過 VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>這些應用程式的流量不受 VPN 保護。</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>繞過 VPN 的應用程式 (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>透過檔案瀏覽器選取的應用程式 (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>已知應用程式清單 (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>顯示較少</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>顯示全部</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>透過檔案瀏覽器選取應用程式</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>您在尋找哪個應用程式?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>有新的更新</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>有新版本的 Velmora 可供使用 (%1)。</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>下載</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>暫時不要</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>有新版本的 Velmora 可供使用,但需要較新的作業系統。</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>更新檢查失敗</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>無法驗證已下載的更新,因此未有安裝。</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>更新失敗</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>無法開始更新。請稍後再試。</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>檢查更新</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>上次檢查:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>正在檢查更新…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora 已是最新版本。</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>有新的更新可供使用。</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>安裝失敗</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>無法安裝更新。請稍後再試。</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>無法安裝更新。請重新啟動電腦,然後再試一次。</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>已安裝更新</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora 已成功更新。</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora 已更新。請重新啟動電腦以完成更新。</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>嚴重錯誤</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>重新安裝</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>傳送報告</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>需要管理員權限</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>必須重新啟動 Velmora 服務。這需要管理員權限。</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>重新啟動服務</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>驅動程式安裝失敗</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>無法安裝網絡驅動程式。請重新安裝 Velmora。</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>發生不明錯誤。</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora 無法與其服務通訊。請重新啟動電腦。</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>沒有位置</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>無法載入位置清單。請檢查您的互聯網連線。</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>無法啟動 VPN</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>無法變更網絡設定。請重新啟動電腦,然後再試一次。</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>顯示支援文章</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>沒有電郵程式</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>未設定預設電郵程式。請寫信至 %1 與我們聯絡。</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora 無法建立其視窗。</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>即使在相容模式下,Velmora 也無法繪製其視窗。請更新您的顯示卡驅動程式。</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>系統設定錯誤</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>您的系統設定令 Velmora 無法運作。請聯絡支援。</translation>
    </message>
</context>
</TS>

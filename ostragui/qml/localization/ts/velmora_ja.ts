<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="en">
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
        <translation>バージョン情報</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>on</source>
        <translation>オン</translation>
    </message>
    <message>
        <source>off</source>
        <translation>オフ</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>オン</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>オフ</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>保護</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>接続しています…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>自動</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>仮想ロケーションは使用されていません</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>しくみ</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>利用規約</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>フィードバック</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Velmora についてのご意見をお聞かせください。いただいたフィードバックは改善に役立てます。</translation>
    </message>
    <message>
        <source>close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>問題が発生しました</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>サーバー設定をダウンロードできませんでした。インターネット接続を確認して、もう一度お試しください。</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>インターネットに接続されていません</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>インターネット接続を確認して、もう一度お試しください。</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>サブスクリプションを確認できませんでした。もう一度サインインしてください。</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>はい</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>サポートに問い合わせる</translation>
    </message>
    <message>
        <source>support</source>
        <translation>サポート</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>もう一度試す</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>再試行</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>今すぐ更新</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>後で</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>今すぐ再接続</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>トラッキング防止</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>ブラウジング中に、Web サイトや広告主があなたを追跡できます。</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>ブラウジング中に、Web サイトや広告主による追跡をブロックしています。</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>トラッキング防止は、広告主や分析サービスがサイトからサイトへあなたを追いかけるために使うトラッカーやトラッキング Cookie をブロックします。ブロックは Velmora のサーバーで行われるため、Velmora がオンのときだけ働きます。カウンターにはブロックされた追跡の試みの数が表示され、Trace Atlas が利用できる場合は、どのトラッカーがどのサイトであなたを追おうとしたかを確認できます。</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>ブラウジング保護</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>不審なサイトや有害なサイトから保護されていません。</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>現在、不審なサイトや有害なサイトから保護されています。</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>ブラウジング保護は、マルウェアの拡散、詐欺、個人データの窃取で知られるサイトをブロックします。サイトは Velmora のサーバーで確認されるため、保護は Velmora がオンのときだけ働きます。カウンターには、これまでにブロックされた有害なサイトの数が表示されます。</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Velmora をオンにしてからブロックされた追跡の試み。</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>ブロックされた追跡の試み</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>ブロックされた有害なサイト:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>ブロックされた追跡の試み:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Velmora がオフのため、この機能は現在使用されていません。</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 件の試み</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>記録を停止</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>詳細を見る</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>まだデータがありません</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>記録中: 残り %1</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas が実行中です。&lt;br/&gt;&lt;br/&gt;まだデータがありません。しばらく Web を閲覧してから結果を確認してください。</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>どのように追跡されているかを知るには、24 時間の記録を開始して Web を閲覧してください。</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>記録を開始するには Velmora をオンにしてください。</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Trace Atlas へようこそ</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas は、Web の閲覧中にあなたを追跡しようとしている相手を表示します。</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>次へ</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>スキップ</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>しくみ</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>24 時間の記録を開始して、いつもどおり閲覧してください。マップ上の各ノードは、訪問したサイトまたはブロックされたトラッカーです。</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>新しい記録を開始</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Velmora がブロックした追跡の試みを Trace Atlas で確認できます。</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>不明な Web サイトまたはアプリ</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>過去 %1 時間に追跡の試みは記録されませんでした。新しい記録を開始しますか?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 件の追跡の試みは、特定できなかった Web サイトまたはアプリからのものでした。</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>記録を消去しますか?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>ブロックされた追跡の試みの記録を消去してもよろしいですか?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>はい、消去します</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>いいえ、残します</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>ステップ %1/2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>記録が終了しました</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas の記録が終了しました。誰があなたを追跡しようとしたか確認しましょう!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>結果を共有</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>私の Trace Atlas の結果</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas は、オンラインであなたを追跡しようとしている相手を表示します。</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Velmora Trace Atlas で、オンラインで私を追跡しようとした相手を確認: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>私を追跡しようとしたのは誰?</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas は、オンラインであなたを追跡しようとしている相手を表示します。ぜひお試しください: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>あなたへの追跡の試みをリアルタイムで表示するマップをお試しください!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas は別のウィンドウで開きます。</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Trace Atlas を表示</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>追跡トップ 5</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>記録を停止</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>記録を開始</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>上位のトラッカー</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>上位のサイト</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas 記録中: 残り %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas 一時停止中: 残り %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>記録は一時停止しています。再開するには保護をオンにしてください。</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>詳細情報</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas の記録が終了しました</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>記録は一時停止しています。&lt;a href='#'&gt;再開するには Velmora をオンにしてください…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>このトラッカーによるブロックされた追跡の試み:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>ブロックされた追跡の試み:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>この悪意のあるサイトへのブロックされたアクセス:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>選択したブロック済みトラッカー</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>選択したサイト</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>選択した悪意のあるサイト</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>共有</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>エクスポート</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>誤ってブロックされた URL ですか? &lt;a href='#'&gt;お知らせください&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>Velmora について</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>バージョン %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. All rights reserved.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>プライバシーポリシー</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>サードパーティ製ソフトウェア</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora は次のサードパーティ製ソフトウェアを使用しています。</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>名前をクリックするとライセンスを表示します。</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>ライセンス条項</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>サポートサイトにアクセス</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>サポートツールを実行</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Twitter でフォロー</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>よくある質問と Velmora コミュニティ</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Velmora がオンのときにメールを送信できませんか?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>トラッカーをブロック</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>有害なサイトをブロック</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>プライベート検索</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>プライベート検索</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>追跡されずに Web を検索</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>プライベート検索では、検索内容はあなただけのものです。検索履歴、プロファイリング、ターゲット広告はありません。</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>方法を見る</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>保護されたトラフィック</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>ブロックされた有害なサイト</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>接続済み</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>切断済み</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>%1 に接続しています…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora はオフです。接続は保護されていません。</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora はオンです。接続は保護されています。</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Velmora に戻る</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>ヘルプに戻る</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>バージョン情報に戻る</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>おすすめのロケーション</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>すべてのロケーション</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>スクロールしてさらに表示</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora は、インターネット通信を暗号化されたトンネルで選んだロケーションのサーバーへ送ります。そのため、Web サイトにはあなたの場所ではなくそのロケーションが見えます。リストのロケーションをクリックすると選択できます。Velmora がオンのときは接続がすぐにそこへ移り、オフのときは次にオンにしたときにそこへ接続します。おすすめのロケーションは Velmora があなたのために選んだもので、地球儀には選んだロケーションの場所が表示されます。</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Velmora を終了</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Velmora を終了すると、接続は保護されなくなります。終了しますか?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora は実行中です</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora はバックグラウンドで実行を続けます。通知領域のアイコンから再び開けます。</translation>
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
        <translation>ロケーション: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Velmora を開く</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>ご意見をお聞かせください</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>今はしない</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>アンケートに回答</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora の準備ができました。通知領域のアイコンから開いてください。</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>始めましょう</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>ボタン 1 つで、オンラインの安全とプライバシーを守り、ブロックされたコンテンツにアクセス</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>ワンクリックでプライバシーを保護します。</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>&lt;a href='%1'&gt;利用規約&lt;/a&gt;に同意します</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>大きなボタンを押して VPN をオンにすると、IP アドレス、ロケーション、閲覧内容がすべての人から隠されます。インターネットサービスプロバイダーや私たちからも!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>仮想ロケーションを変更するにはここを押します。その国でのみ利用できるサービス、Web サイト、動画にアクセスできます。</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>ネットワークにサインイン</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>このネットワークでは、Velmora が接続する前にサインインが必要です。ブラウザーでサインインすると、Velmora は自動的に接続します。</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>互換モード</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>互換モードが有効です</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora はウィンドウの描画で問題が発生したため、低速で互換性の高い方法を使用しています。通常モードを再度試すには Velmora を再起動してください。</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Velmora を再起動</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>最近のロケーション:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>最近のロケーション</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>自動ロケーション</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>設定に戻る</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>ほかの VPN 接続をすべてオフにしてください</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Velmora VPN に接続するには %1 Privacy VPN をオフにしてください。</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>了解</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>&lt;a href='%1'&gt;個人を特定しない利用データ&lt;/a&gt;を送信して、製品の改善にご協力ください。</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>接続と状態</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>コンピューターの再起動時に Velmora を自動的に起動する</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora の起動時に保護を自動的にオンにする</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>言語設定</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>接続の通知を表示する</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>信頼できるネットワーク</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>信頼できるネットワークでは、Velmora は自動的に接続しません。</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>サービスの改善</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>VPN プロトコル</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Velmora が使用する VPN プロトコルを選択してください。</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>このデバイスでは OpenVPN のみ使用できます。</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>さまざまなネットワークでより安定して動作します。UDP を優先し、必要に応じて TCP を使用します。</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>通常は OpenVPN UDP より低速ですが、UDP がうまく動作しないネットワークでも使用できます。</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>接続速度がやや速くなる場合があります。</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>注: OS の要件により、IKEv2 で接続している間は DNS 要求が VPN トンネルを経由しない場合があります。</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>アプリケーションが見つかりません</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>アプリケーション %1 が見つかりません。削除された可能性があります。</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>VPN をバイパスするアプリケーションを選択</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>アプリケーション</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>選択</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>自動キルスイッチ - VPN 接続が切断されたらインターネット接続を遮断します</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>信頼できるネットワーク</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>信頼できるネットワークでは、Velmora は自動的に接続しません</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>キルスイッチがオンのときに使用できます</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>信頼できるネットワーク</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>VPN プロトコル</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>VPN プロトコルを変更</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>VPN をバイパスするアプリケーション (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>選択したアプリケーションの通信は VPN を経由しません</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>アプリを選択</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>アプリケーションを追加</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>VPN バイパス</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>VPN をバイパスするアプリケーションを選択してください</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>アプリケーションを追加</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>VPN をバイパスするアプリケーションを選択してください</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>VPN バイパスの確認</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>選択したアプリケーションは VPN をバイパスします</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>VPN バイパスを確定</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>これらのアプリケーションの通信は VPN で保護されません。</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>VPN をバイパスするアプリケーション (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>ファイルブラウザーで選択したアプリケーション (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>既知のアプリケーションの一覧 (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>表示を減らす</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>すべて表示</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>ファイルブラウザーでアプリケーションを選択</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>どのアプリケーションをお探しですか?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>新しい更新プログラムがあります</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Velmora の新しいバージョンがあります (%1)。</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>ダウンロード</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>今はしない</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Velmora の新しいバージョンがありますが、より新しいオペレーティングシステムが必要です。</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>更新の確認に失敗しました</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>ダウンロードした更新プログラムを検証できなかったため、インストールされませんでした。</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>更新に失敗しました</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>更新を開始できませんでした。後でもう一度お試しください。</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>更新を確認</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>最終確認:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>更新を確認しています…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora は最新です。</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>新しい更新プログラムがあります。</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>インストールに失敗しました</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>更新プログラムをインストールできませんでした。後でもう一度お試しください。</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>更新プログラムをインストールできませんでした。コンピューターを再起動して、もう一度お試しください。</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>更新がインストールされました</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora は正常に更新されました。</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora が更新されました。更新を完了するにはコンピューターを再起動してください。</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>致命的なエラー</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>再インストール</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>レポートを送信</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>管理者権限が必要です</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Velmora サービスを再起動する必要があります。これには管理者権限が必要です。</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>サービスを再起動</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>ドライバーのインストールに失敗しました</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>ネットワークドライバーをインストールできませんでした。Velmora を再インストールしてください。</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>不明なエラーが発生しました。</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora がサービスと通信できません。コンピューターを再起動してください。</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>ロケーションがありません</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>ロケーションの一覧を読み込めませんでした。インターネット接続を確認してください。</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>VPN を開始できませんでした</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>ネットワーク設定を変更できませんでした。コンピューターを再起動して、もう一度お試しください。</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>サポート記事を表示</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>メールプログラムがありません</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>既定のメールプログラムが設定されていません。%1 までご連絡ください。</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora はウィンドウを作成できませんでした。</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora は互換モードでもウィンドウを描画できませんでした。グラフィックドライバーを更新してください。</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>システム構成エラー</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>システムの構成が原因で Velmora が動作しません。サポートにお問い合わせください。</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Configurações</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>Sobre</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Ajuda</translation>
    </message>
    <message>
        <source>on</source>
        <translation>LIGADO</translation>
    </message>
    <message>
        <source>off</source>
        <translation>DESLIGADO</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>SIM</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>NÃO</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Proteção</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Conectando…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automática</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Nenhuma localização virtual em uso</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Como funciona?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Termos de serviço</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Comentários</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Gostaríamos de saber o que pensa do Velmora. Os seus comentários ajudam-nos a melhorá-lo.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Algo correu mal</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Não foi possível baixar a configuração do servidor. Verifique a sua conexão à Internet e tente novamente.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Sem conexão à Internet</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Verifique a sua conexão à Internet e tente novamente.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Concluído</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Não foi possível verificar a sua assinatura. Inicie sessão novamente.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Sim</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Contatar o suporte</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Suporte</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Tentar novamente</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Repetir</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Atualizar agora</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Mais tarde</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Reconectar agora</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Proteção contra rastreamento</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Os sites e os anunciantes podem rastreá-lo enquanto navega.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Os sites e os anunciantes estão impedidos de o rastrear enquanto navega.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>A proteção contra rastreamento bloqueia os rastreadores e os cookies de rastreamento que anunciantes e serviços de análise usam para seguir você de site em site. O bloqueio acontece nos servidores do Velmora, então só funciona enquanto o Velmora está ligado. O contador mostra quantas tentativas de rastreamento foram bloqueadas; o Trace Atlas, quando disponível, mostra quais rastreadores tentaram seguir você e em quais sites.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Proteção da navegação</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Não está protegido contra sites suspeitos e perigosos.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Está atualmente protegido contra sites suspeitos e perigosos.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>A proteção da navegação bloqueia sites conhecidos por espalhar malware, aplicar golpes ou roubar dados pessoais. Os sites são verificados nos servidores do Velmora, então a proteção só funciona enquanto o Velmora está ligado. O contador mostra quantos sites nocivos foram bloqueados para você.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Tentativas de rastreamento bloqueadas desde que ligou o Velmora.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>TENTATIVAS DE RASTREIO BLOQUEADAS</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Sites perigosos bloqueados:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Tentativas de rastreamento bloqueadas:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Esta funcionalidade não está em uso porque o Velmora está desligado.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 tentativa</numerusform>
            <numerusform>%1 tentativas</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Parar o registro</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Saber mais</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Ainda sem dados</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Registro: faltam %1</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>O Trace Atlas está em execução.&lt;br/&gt;&lt;br/&gt;Ainda sem dados. Navegue um pouco na Web e volte para ver os resultados.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Para ver como está a ser rastreado, inicie um registro de 24 horas e navegue na Web!</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Ligue o Velmora para iniciar o registro.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Bem-vindo ao Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>O Trace Atlas mostra quem tenta rastreá-lo enquanto navega na Web.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Seguinte</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Ignorar</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Como funciona</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Inicie um registro de 24 horas e navegue como habitualmente. Cada nó do mapa é um site que visitou ou um rastreador que foi bloqueado.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Iniciar um novo registro</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Veja no Trace Atlas as tentativas de rastreamento que o Velmora bloqueou por si.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Site ou aplicativo desconhecidos</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>Nenhuma tentativa de rastreamento foi registrada nas últimas %1 horas. Iniciar um novo registro?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 tentativa de rastreamento veio de um site ou aplicativo que não conseguimos identificar.</numerusform>
            <numerusform>%1 tentativas de rastreamento vieram de sites ou aplicativos que não conseguimos identificar.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Limpar os registros?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Tem a certeza de que pretende limpar os registros das tentativas de rastreamento bloqueadas?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Sim, limpar</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Não, manter</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Passo %1 de 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Registro concluído</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>O Trace Atlas terminou a gravação. Veja quem tentou rastreá-lo!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Compartilhe os seus resultados</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Os meus resultados do Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>O Velmora Trace Atlas mostra quem tenta rastrear você online.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Veja quem tentou me rastrear online com o Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Veja quem me tentou rastrear</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>O Velmora Trace Atlas mostra quem tenta rastrear você online. Experimente: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Experimente o nosso mapa visual em tempo real das tentativas de rastreamento contra si!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>O Trace Atlas será aberto numa janela separada.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Mostrar o Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Top 5 de rastreamento</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Parar a gravação</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Iniciar a gravação</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>principais rastreadores</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>principais sites</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas gravando: faltam %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas em pausa: faltam %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Gravação em pausa. Ligue a proteção para retomar.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Mais informações</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>O Trace Atlas terminou a gravação</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Gravação em pausa. &lt;a href='#'&gt;Ligue o Velmora para retomar…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Tentativas de rastreamento bloqueadas deste rastreador:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Tentativas de rastreamento bloqueadas:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Visitas bloqueadas a este site malicioso:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Rastreador bloqueado selecionado</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Site selecionado</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Site malicioso selecionado</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Compartilhar</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Exportar</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Excluir</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>URL bloqueado por engano? &lt;a href='#'&gt;Informe-nos&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>Sobre o Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Versão %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. Todos os direitos reservados.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Política de privacidade</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Software de terceiros</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>O Velmora utiliza o seguinte software de terceiros.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Clique num nome para ler sua licença.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Termos da licença</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Visite o nosso site de suporte</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Executar a ferramenta de suporte</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Siga-nos no Twitter</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>Perguntas frequentes e comunidade Velmora</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Não consegue enviar e-mails com o Velmora ligado?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Bloqueia rastreadores</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Bloqueia sites perigosos</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Pesquisa privada</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Pesquisa privada</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Pesquise na Web sem ser rastreado</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>A pesquisa privada guarda as suas pesquisas só para si: sem histórico, sem criação de perfis e sem anúncios direcionados.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Mostre-me como</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>TRÁFEGO PROTEGIDO</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>SITES PERIGOSOS BLOQUEADOS</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Não conectado</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Conectado</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Desconectado</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Conectando a %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>O Velmora está DESLIGADO. A sua conexão não está protegida.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>O Velmora está LIGADO. A sua conexão está protegida.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Voltar ao Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Voltar à Ajuda</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Voltar a Sobre</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Localização sugerida</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Todas as localizações</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Role para ver mais</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>O Velmora envia seu tráfego de internet por um túnel criptografado até um servidor na localização que você escolher, e assim os sites veem essa localização em vez da sua. Clique em uma localização da lista para escolhê-la: com o Velmora ligado, sua conexão passa para lá na hora; caso contrário, o Velmora se conecta a ela na próxima vez que você o ligar. A localização sugerida é a que o Velmora escolhe para você, e o globo mostra onde fica a localização escolhida.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Sair do Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Se sair do Velmora, a sua conexão deixa de estar protegida. Pretende sair?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>O Velmora continua em execução</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>O Velmora continua a funcionar em segundo plano. Utilize o ícone na área de notificação para o abrir novamente.</translation>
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
        <translation>Localização: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Abrir o Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Diga-nos o que pensa</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Não, obrigado</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Responder ao pesquisa</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>O Velmora está pronto. Abra-o a partir do ícone na área de notificação.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Vamos começar</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Um só botão para estar seguro e privado online e aceder a conteúdos bloqueados</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Proteja a sua privacidade com um clique.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Aceito os &lt;a href='%1'&gt;Termos de serviço&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Pressione o botão grande para ligar a VPN – isto esconde o seu endereço IP, a sua localização e a sua navegação de todos – incluindo do seu provedor de Internet e de nós!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Pressione aqui se quiser alterar a sua localização virtual. Assim, pode aceder a serviços, sites e vídeos disponíveis apenas nesse país.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Iniciar sessão na rede</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Esta rede exige que inicie sessão antes de o Velmora poder se conectar. Inicie sessão no navegador e o Velmora se conecta automaticamente.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>MODO DE COMPATIBILIDADE</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Modo de compatibilidade ativado</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>O Velmora teve problemas a desenhar a janela e utiliza agora um modo mais lento e compatível. Reinicie o Velmora para tentar novamente o modo normal.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Reiniciar o Velmora</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Localizações recentes:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Localizações recentes</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Localização automática</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Voltar às Configurações</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Desative todas as outras conexões VPN</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Desative o %1 Privacy VPN para se conectar ao Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Entendi</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Ajude-nos a melhorar o produto enviando &lt;a href='%1'&gt;dados de uso não pessoais&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Conexão e estado</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>O Velmora inicia automaticamente quando reinicia o computador</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>O Velmora liga a proteção automaticamente ao iniciar</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Configurações de idioma</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Mostrar notificações de conexão</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Redes confiáveis</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>O Velmora não se conecta automaticamente em redes confiáveis.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Melhorar o serviço</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>Protocolos VPN</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Selecione o protocolo VPN que o Velmora utiliza.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Neste dispositivo só está disponível o OpenVPN.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Funciona de forma mais fiável em diferentes redes. Prefere UDP e recorre a TCP quando necessário.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Normalmente mais lento do que o OpenVPN UDP, mas pode ser usado em redes onde o UDP não funciona bem.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Pode atingir velocidades de conexão ligeiramente superiores.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Nota: devido a requisitos do sistema operacional, os pedidos DNS podem contornar o túnel VPN durante a conexão com IKEv2.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Aplicativo não encontrada</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>Não foi possível encontrar a aplicativo %1. Pode ter sido removida.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Selecione uma aplicativo que irá contornar a VPN</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Aplicativos</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Selecionar</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Killswitch automático – Corta a conexão à Internet se a conexão VPN for interrompida</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Redes confiáveis</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>O Velmora não se conecta automaticamente em redes confiáveis</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Disponível quando o killswitch está assinalado</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Redes confiáveis</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>Protocolo VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Alterar o protocolo VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Aplicativos que contornam a VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>O tráfego das aplicativos selecionadas não passa pela VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Selecionar aplicativos</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Adicionar mais aplicativos</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>EXCLUSÃO DA VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Selecione as aplicativos que irão contornar a VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>ADICIONAR APLICATIVOS</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Selecione as aplicativos que irão contornar a VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>CONFIRMAR A EXCLUSÃO DA VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>As aplicativos selecionadas irão contornar a VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Confirmar a exclusão da VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>O tráfego destas aplicativos não está protegido pela VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Aplicativos que contornam a VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Aplicativos selecionadas através do explorador de arquivos (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Lista de aplicativos conhecidas (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Ver menos</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Ver todas</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Selecionar aplicativos através do explorador de arquivos</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Que aplicativo procura?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Nova atualização disponível</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Está disponível uma nova versão do Velmora (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Baixar</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Agora não</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Está disponível uma nova versão do Velmora, mas precisa de um sistema operacional mais recente.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Falha na verificação da atualização</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>Não foi possível verificar a atualização baixada, que não foi instalada.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Falha na atualização</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>Não foi possível iniciar a atualização. Tente novamente mais tarde.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Procurar atualizações</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Última verificação:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Procurando atualizações…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>O Velmora está atualizado.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>Está disponível uma nova atualização.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Falha na instalação</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>Não foi possível instalar a atualização. Tente novamente mais tarde.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>Não foi possível instalar a atualização. Reinicie o computador e tente novamente.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Atualização instalada</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>O Velmora foi atualizado com êxito.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>O Velmora foi atualizado. Reinicie o computador para concluir a atualização.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Erro</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Erro fatal</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Erro</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Reinstalar</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Enviar relatório</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>São necessários direitos de administrador</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>O serviço Velmora tem de ser reiniciado. Isto requer direitos de administrador.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Reiniciar o serviço</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Falha na instalação do driver</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Não foi possível instalar o driver de rede. Reinstale o Velmora.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Ocorreu um erro desconhecido.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>O Velmora não consegue comunicar com o seu serviço. Reinicie o computador.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Sem localização</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>Não foi possível carregar a lista de localizações. Verifique a sua conexão à Internet.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>Não foi possível iniciar a VPN</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>Não foi possível alterar as configurações de rede. Reinicie o computador e tente novamente.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Mostrar o artigo de suporte</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Sem programa de e-mail</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Não está definido nenhum programa de e-mail predefinido. Escreva-nos para %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>O Velmora não conseguiu criar a sua janela.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>O Velmora não conseguiu desenhar a sua janela, nem mesmo no modo de compatibilidade. Atualize o driver da placa de vídeo.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Erro de configuração do sistema</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>A configuração do sistema impede o Velmora de funcionar. Entre em contato com o suporte.</translation>
    </message>
</context>
</TS>

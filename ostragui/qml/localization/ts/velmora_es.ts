<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>on</source>
        <translation>ACTIVADO</translation>
    </message>
    <message>
        <source>off</source>
        <translation>DESACTIVADO</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>SÍ</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>NO</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Protección</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Conectando…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>Aceptar</translation>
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
        <translation>No se está usando ninguna ubicación virtual</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>¿Cómo funciona?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Condiciones del servicio</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Comentarios</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Nos encantaría saber qué opina de Velmora. Sus comentarios nos ayudan a mejorarlo.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Algo ha salido mal</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>No se pudo descargar la configuración del servidor. Compruebe su conexión a Internet e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Sin conexión a Internet</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Compruebe su conexión a Internet e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>No se pudo verificar su suscripción. Vuelva a iniciar sesión.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Contactar con soporte</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Soporte</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Intentar de nuevo</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Actualizar ahora</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Más tarde</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Volver a conectar ahora</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Protección contra rastreo</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Los sitios web y los anunciantes pueden rastrearle mientras navega.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Los sitios web y los anunciantes no pueden rastrearle mientras navega.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>La protección contra rastreo bloquea los rastreadores y las cookies de rastreo que los anunciantes y los servicios de análisis usan para seguirle de un sitio a otro. El bloqueo se hace en los servidores de Velmora, por lo que solo funciona mientras Velmora está activado. El contador muestra cuántos intentos de rastreo se han bloqueado; Trace Atlas, donde está disponible, muestra qué rastreadores intentaron seguirle y en qué sitios.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Protección de navegación</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>No está protegido contra sitios web sospechosos y dañinos.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Actualmente está protegido contra sitios web sospechosos y dañinos.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>La protección de navegación bloquea los sitios web conocidos por propagar malware, cometer estafas o robar datos personales. Los sitios se comprueban en los servidores de Velmora, por lo que la protección solo funciona mientras Velmora está activado. El contador muestra cuántos sitios dañinos se han bloqueado para usted.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Intentos de rastreo bloqueados desde que activó Velmora.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>INTENTOS DE RASTREO BLOQUEADOS</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Sitios dañinos bloqueados:</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Intentos de rastreo bloqueados:</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Esta función no se está usando porque Velmora está desactivado.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 intento</numerusform>
            <numerusform>%1 intentos</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Detener el registro</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>Más información</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Aún no hay datos</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Registro: quedan %1</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas está en marcha.&lt;br/&gt;&lt;br/&gt;Aún no hay datos. Navegue un poco por la web y vuelva para ver los resultados.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Para ver cómo le rastrean, inicie un registro de 24 horas y navegue por la web.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Active Velmora para empezar el registro.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Bienvenido a Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas muestra quién intenta rastrearle mientras navega por la web.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Siguiente</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Omitir</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Cómo funciona</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Inicie un registro de 24 horas y navegue como de costumbre. Cada nodo del mapa es un sitio que visitó o un rastreador que se bloqueó.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Iniciar un registro nuevo</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Vea en Trace Atlas los intentos de rastreo que Velmora ha bloqueado por usted.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Sitio web o aplicación desconocidos</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>No se registró ningún intento de rastreo en las últimas %1 horas. ¿Iniciar un registro nuevo?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 intento de rastreo vino de un sitio web o aplicación que no pudimos identificar.</numerusform>
            <numerusform>%1 intentos de rastreo vinieron de sitios web o aplicaciones que no pudimos identificar.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>¿Borrar los registros?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>¿Seguro que quiere borrar los registros de los intentos de rastreo bloqueados?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Sí, borrar</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>No, conservarlos</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Paso %1 de 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Registro terminado</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas ha terminado la grabación. ¡Descubra quién intentó rastrearle!</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Comparta sus resultados</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Mis resultados de Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas muestra quién intenta rastrearle en internet.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Mira quién intentó rastrearme en internet con Velmora Trace Atlas: %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Mira quién intentó rastrearme</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas muestra quién intenta rastrearte en internet. Pruébalo tú también: %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>¡Pruebe nuestro mapa visual en tiempo real de los intentos de rastreo contra usted!</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas se abrirá en una ventana aparte.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Mostrar Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Los 5 principales rastreos</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Detener la grabación</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Iniciar la grabación</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>principales rastreadores</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>principales sitios</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas grabando: quedan %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas en pausa: quedan %1</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Grabación en pausa. Active la protección para continuar.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Más información</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas ha terminado la grabación</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Grabación en pausa. &lt;a href='#'&gt;Active Velmora para continuar…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Intentos de rastreo bloqueados de este rastreador:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Intentos de rastreo bloqueados:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Visitas bloqueadas a este sitio malicioso:</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Rastreador bloqueado seleccionado</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Sitio seleccionado</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Sitio malicioso seleccionado</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Compartir</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Exportar</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>¿Se bloqueó una URL por error? &lt;a href='#'&gt;Díganoslo&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>Acerca de Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Versión %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Copyright © %1 Corvalt. Todos los derechos reservados.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Política de privacidad</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Software de terceros</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora usa el siguiente software de terceros.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Haga clic en un nombre para leer su licencia.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Condiciones de licencia</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Visite nuestro sitio de soporte</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Ejecutar la herramienta de soporte</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Síganos en Twitter</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>Preguntas frecuentes y comunidad de Velmora</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>¿No puede enviar correos con Velmora activado?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Bloquea rastreadores</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Bloquea sitios dañinos</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Búsqueda privada</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Búsqueda privada</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Busque en la web sin que le rastreen</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>La búsqueda privada mantiene sus búsquedas en privado: sin historial, sin perfiles y sin anuncios dirigidos.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Muéstreme cómo</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>TRÁFICO PROTEGIDO</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>SITIOS DAÑINOS BLOQUEADOS</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>No conectado</translation>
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
        <translation>Velmora está DESACTIVADO. Su conexión no está protegida.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora está ACTIVADO. Su conexión está protegida.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Volver a Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Volver a Ayuda</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Volver a Acerca de</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Ubicación sugerida</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Todas las ubicaciones</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Desplácese para ver más</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora envía su tráfico de Internet por un túnel cifrado a un servidor en la ubicación que elija, de modo que los sitios web ven esa ubicación en lugar de la suya. Haga clic en una ubicación de la lista para elegirla: si Velmora está activado, su conexión se traslada allí al instante; si no, Velmora se conectará allí la próxima vez que lo active. La ubicación sugerida es la que Velmora elige por usted, y el globo muestra dónde está la ubicación elegida.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Salir de Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Si sale de Velmora, su conexión dejará de estar protegida. ¿Quiere salir?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora sigue en ejecución</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora sigue funcionando en segundo plano. Use el icono de la bandeja del sistema para volver a abrirlo.</translation>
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
        <translation>Ubicación: %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Abrir Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Díganos qué opina</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>No, gracias</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Responder la encuesta</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora está listo. Ábralo desde el icono de la bandeja del sistema.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>Empecemos</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Un solo botón para estar seguro y ser anónimo en línea y acceder a contenido bloqueado</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Proteja su privacidad con un clic.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>Acepto las &lt;a href='%1'&gt;condiciones del servicio&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Pulse el botón grande para activar la VPN: ocultará su dirección IP, su ubicación y su navegación a todo el mundo, ¡incluidos su proveedor de Internet y nosotros!</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Pulse aquí para cambiar su ubicación virtual. Así podrá acceder a servicios, sitios web y vídeos disponibles solo en ese país.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Iniciar sesión en la red</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Esta red le pide que inicie sesión antes de que Velmora pueda conectarse. Inicie sesión en su navegador y Velmora se conectará automáticamente.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>MODO DE COMPATIBILIDAD</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Modo de compatibilidad activado</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora tuvo problemas para dibujar su ventana y ahora usa un modo más lento y compatible. Reinicie Velmora para volver a probar el modo normal.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Reiniciar Velmora</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Ubicaciones recientes:</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Ubicaciones recientes</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Ubicación automática</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Volver a Configuración</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Desactive todas las demás conexiones VPN</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Desactive %1 Privacy VPN para conectarse a Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>Entendido</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Ayúdenos a mejorar el producto enviando &lt;a href='%1'&gt;datos de uso no personales&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Conexión y estado</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora se inicia automáticamente al reiniciar el equipo</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora activa la protección automáticamente al iniciarse</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Configuración de idioma</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Mostrar notificaciones de conexión</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Redes de confianza</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>Velmora no se conecta automáticamente en redes de confianza.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Mejorar el servicio</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>Protocolos VPN</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Seleccione el protocolo VPN que usa Velmora.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>En este dispositivo solo está disponible OpenVPN.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Funciona de forma más fiable en distintas redes. Prefiere UDP y recurre a TCP si es necesario.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Normalmente más lento que OpenVPN UDP, pero sirve en redes donde UDP no funciona bien.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Puede alcanzar velocidades de conexión algo mayores.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Nota: por requisitos del sistema operativo, las consultas DNS pueden eludir el túnel VPN al conectarse con IKEv2.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>No se encontró la aplicación</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>No se encontró la aplicación %1. Puede que se haya eliminado.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Seleccione una aplicación que eludirá la VPN</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Aplicaciones</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Seleccionar</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Killswitch automático: corta la conexión a Internet si se interrumpe la conexión VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Redes de confianza</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>Velmora no se conecta automáticamente en redes de confianza</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Disponible cuando el killswitch está marcado</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Redes de confianza</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>Protocolo VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Cambiar el protocolo VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Aplicaciones que eluden la VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>El tráfico de las aplicaciones seleccionadas no pasa por la VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Seleccionar aplicaciones</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Añadir más aplicaciones</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>EXCLUSIÓN DE LA VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Seleccione las aplicaciones que eludirán la VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>AÑADIR APLICACIONES</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Seleccione las aplicaciones que eludirán la VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>CONFIRMAR LA EXCLUSIÓN DE LA VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>Las aplicaciones seleccionadas eludirán la VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Confirmar la exclusión de la VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>El tráfico de estas aplicaciones no está protegido por la VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Aplicaciones que eluden la VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Aplicaciones seleccionadas con el explorador de archivos (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Lista de aplicaciones conocidas (%1)</translation>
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
        <translation>Seleccionar aplicaciones con el explorador de archivos</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>¿Qué aplicación busca?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Nueva actualización disponible</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Hay una nueva versión de Velmora disponible (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Descargar</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Ahora no</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Hay una nueva versión de Velmora disponible, pero necesita un sistema operativo más reciente.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Falló la comprobación de la actualización</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>No se pudo verificar la actualización descargada y no se instaló.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Falló la actualización</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>No se pudo iniciar la actualización. Inténtelo de nuevo más tarde.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Buscar actualizaciones</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Última comprobación:</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Buscando actualizaciones…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora está actualizado.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>Hay una nueva actualización disponible.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Falló la instalación</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>No se pudo instalar la actualización. Inténtelo de nuevo más tarde.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>No se pudo instalar la actualización. Reinicie el equipo e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Actualización instalada</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora se actualizó correctamente.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora se actualizó. Reinicie el equipo para terminar la actualización.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Error grave</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Reinstalar</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Enviar informe</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Se necesitan permisos de administrador</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Hay que reiniciar el servicio de Velmora. Para ello se necesitan permisos de administrador.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Reiniciar el servicio</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Falló la instalación del controlador</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>No se pudo instalar el controlador de red. Vuelva a instalar Velmora.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Se produjo un error desconocido.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora no puede comunicarse con su servicio. Reinicie el equipo.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Sin ubicación</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>No se pudo cargar la lista de ubicaciones. Compruebe su conexión a Internet.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>No se pudo iniciar la VPN</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>No se pudo cambiar la configuración de red. Reinicie el equipo e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Mostrar el artículo de soporte</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>No hay programa de correo</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>No hay ningún programa de correo predeterminado. Escríbanos a %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora no pudo crear su ventana.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora no pudo dibujar su ventana, ni siquiera en modo de compatibilidad. Actualice el controlador de la tarjeta gráfica.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Error de configuración del sistema</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>La configuración de su sistema impide que Velmora funcione. Póngase en contacto con soporte.</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_CA" sourcelanguage="en">
<context>
    <name>velmora</name>
    <message>
        <source>PRODUCT_NAME_LONG</source>
        <translation>Corvalt Velmora VPN</translation>
    </message>
    <message>
        <source>action_settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>action_about</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>action_quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>on</source>
        <translation>ACTIVÉ</translation>
    </message>
    <message>
        <source>off</source>
        <translation>DÉSACTIVÉ</translation>
    </message>
    <message>
        <source>on_switch_label</source>
        <translation>ACTIVÉ</translation>
    </message>
    <message>
        <source>off_switch_label</source>
        <translation>DÉSACTIVÉ</translation>
    </message>
    <message>
        <source>protection</source>
        <translation>Protection</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>Connexion en cours…</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>Automatique</translation>
    </message>
    <message>
        <source>location_not_set</source>
        <translation>Aucun emplacement virtuel utilisé</translation>
    </message>
    <message>
        <source>how_does_this_work</source>
        <translation>Comment ça marche ?</translation>
    </message>
    <message>
        <source>eula_title</source>
        <translation>Conditions d’utilisation</translation>
    </message>
    <message>
        <source>feedback_title</source>
        <translation>Rétroaction</translation>
    </message>
    <message>
        <source>feedback_message</source>
        <translation>Nous aimerions savoir ce que vous pensez de Velmora. Votre rétroaction nous aide à l’améliorer.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>error_dialog_generic_title</source>
        <translation>Un problème est survenu</translation>
    </message>
    <message>
        <source>error_server_config_download_failed</source>
        <translation>Impossible de télécharger la configuration du serveur. Vérifiez votre connexion Internet et réessayez.</translation>
    </message>
    <message>
        <source>error_ios_no_internet_title</source>
        <translation>Pas de connexion Internet</translation>
    </message>
    <message>
        <source>error_ios_no_internet</source>
        <translation>Vérifiez votre connexion Internet et réessayez.</translation>
    </message>
    <message>
        <source>btn_done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>error_no_credentials</source>
        <translation>Votre abonnement n’a pas pu être vérifié. Veuillez vous reconnecter.</translation>
    </message>
    <message>
        <source>confirm_dialog_yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>contact_support</source>
        <translation>Contacter l’assistance</translation>
    </message>
    <message>
        <source>support</source>
        <translation>Assistance</translation>
    </message>
    <message>
        <source>try_again</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Recommencer</translation>
    </message>
    <message>
        <source>button_update_now</source>
        <translation>Mettre à jour maintenant</translation>
    </message>
    <message>
        <source>button_later</source>
        <translation>Plus tard</translation>
    </message>
    <message>
        <source>button_reconnect_now</source>
        <translation>Se reconnecter maintenant</translation>
    </message>
    <message>
        <source>tracking_protection</source>
        <translation>Protection contre le pistage</translation>
    </message>
    <message>
        <source>tracking_protection_off_desc</source>
        <translation>Les sites web et les annonceurs peuvent vous pister pendant votre navigation.</translation>
    </message>
    <message>
        <source>tracking_protection_on_desc</source>
        <translation>Les sites web et les annonceurs ne peuvent pas vous pister pendant votre navigation.</translation>
    </message>
    <message>
        <source>tracking_protection_help</source>
        <translation>La protection contre le pistage bloque les traqueurs et les cookies de pistage que les annonceurs et les services d'analyse utilisent pour vous suivre de site en site. Le blocage a lieu sur les serveurs de Velmora : il ne fonctionne donc que lorsque Velmora est activé. Le compteur indique combien de tentatives de pistage ont été bloquées ; Trace Atlas, s'il est disponible, montre quels traqueurs ont tenté de vous suivre et sur quels sites.</translation>
    </message>
    <message>
        <source>browsing_protection</source>
        <translation>Protection de la navigation</translation>
    </message>
    <message>
        <source>browsing_protection_off_desc</source>
        <translation>Vous n’êtes pas protégé contre les sites web suspects et dangereux.</translation>
    </message>
    <message>
        <source>browsing_protection_on_desc</source>
        <translation>Vous êtes actuellement protégé contre les sites web suspects et dangereux.</translation>
    </message>
    <message>
        <source>browsing_protection_help</source>
        <translation>La protection de la navigation bloque les sites web connus pour diffuser des logiciels malveillants, pratiquer des escroqueries ou voler des données personnelles. Les sites sont vérifiés sur les serveurs de Velmora : la protection ne fonctionne donc que lorsque Velmora est activé. Le compteur indique combien de sites nuisibles ont été bloqués pour vous.</translation>
    </message>
    <message>
        <source>tracking_protection_stats_desc</source>
        <translation>Tentatives de pistage bloquées depuis l’activation de Velmora.</translation>
    </message>
    <message>
        <source>desktop_tracking_attempts_blocked</source>
        <translation>TENTATIVES DE PISTAGE BLOQUÉES</translation>
    </message>
    <message>
        <source>desktop_browsing_protection_harmful_sites_blocked_counter</source>
        <translation>Sites dangereux bloqués :</translation>
    </message>
    <message>
        <source>desktop_tracking_protection_attempts_blocked_counter</source>
        <translation>Tentatives de pistage bloquées :</translation>
    </message>
    <message>
        <source>desktop_feature_on_inactive_desc</source>
        <translation>Cette fonction n’est pas utilisée pour le moment, car Velmora est désactivé.</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_site_info_subtitle</source>
        <translation>
            <numerusform>%1 tentative</numerusform>
            <numerusform>%1 tentatives</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_stop_recording_btn</source>
        <translation>Arrêter l’enregistrement</translation>
    </message>
    <message>
        <source>tracking_protection_log_show_records_btn</source>
        <translation>En savoir plus</translation>
    </message>
    <message>
        <source>desktop_protection_log_no_data_yet</source>
        <translation>Pas encore de données</translation>
    </message>
    <message>
        <source>desktop_protection_log_running_time_remaining</source>
        <translation>Enregistrement : %1 restant</translation>
    </message>
    <message>
        <source>tracking_protection_log_no_records</source>
        <translation>Trace Atlas est en cours.&lt;br/&gt;&lt;br/&gt;Pas encore de données. Naviguez un peu sur le web, puis revenez voir les résultats.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_recording</source>
        <translation>Pour voir comment vous êtes pisté, lancez un journal de 24 heures et naviguez sur le web !</translation>
    </message>
    <message>
        <source>tracking_protection_log_start_turn_protection_on</source>
        <translation>Activez Velmora pour lancer l’enregistrement.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome</source>
        <translation>Bienvenue dans Trace Atlas</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_welcome_text</source>
        <translation>Trace Atlas montre qui essaie de vous pister pendant que vous naviguez sur le web.</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_next</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_button_skip</source>
        <translation>Passer</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_title</source>
        <translation>Fonctionnement</translation>
    </message>
    <message>
        <source>tracking_protection_log_tutorial_introduction_text</source>
        <translation>Lancez un journal de 24 heures et naviguez comme d’habitude. Chaque nœud de la carte est un site visité ou un traqueur bloqué.</translation>
    </message>
    <message>
        <source>tracking_protection_log_start</source>
        <translation>Lancer un nouveau journal</translation>
    </message>
    <message>
        <source>tracking_protection_log_description_in_tracking_and_browsing</source>
        <translation>Consultez dans Trace Atlas les tentatives de pistage que Velmora a bloquées pour vous.</translation>
    </message>
    <message>
        <source>tracking_protection_log_graph_unknown_referer_details_title</source>
        <translation>Site web ou application inconnu</translation>
    </message>
    <message>
        <source>protlog_start_recording_again_after_empty</source>
        <translation>Aucune tentative de pistage n’a été enregistrée au cours des %1 dernières heures. Lancer un nouveau journal ?</translation>
    </message>
    <message numerus="yes">
        <source>tracking_protection_log_graph_unknown_referer_details_text</source>
        <translation>
            <numerusform>%1 tentative de pistage provenait d’un site web ou d’une application que nous n’avons pas pu identifier.</numerusform>
            <numerusform>%1 tentatives de pistage provenaient de sites web ou d’applications que nous n’avons pas pu identifier.</numerusform>
        </translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_title</source>
        <translation>Effacer les enregistrements ?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_message</source>
        <translation>Voulez-vous vraiment effacer les enregistrements des tentatives de pistage bloquées ?</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_yes</source>
        <translation>Oui, effacer</translation>
    </message>
    <message>
        <source>tracking_protection_log_clear_dialog_button_no</source>
        <translation>Non, les garder</translation>
    </message>
    <message>
        <source>desktop_protection_log_introduction_step</source>
        <translation>Étape %1 sur 2</translation>
    </message>
    <message>
        <source>desktop_protection_log_logging_finished</source>
        <translation>Enregistrement terminé</translation>
    </message>
    <message>
        <source>desktop_protection_log_finished_notification</source>
        <translation>Trace Atlas a terminé l’enregistrement. Découvrez qui a essayé de vous pister !</translation>
    </message>
    <message>
        <source>desktop_protection_log_share_title</source>
        <translation>Partagez vos résultats</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_title</source>
        <translation>Mes résultats Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_share_protlog_facebook_caption</source>
        <translation>Velmora Trace Atlas montre qui essaie de vous pister en ligne.</translation>
    </message>
    <message>
        <source>desktop_share_protlog_twitter_text</source>
        <translation>Découvrez qui a essayé de me pister en ligne avec Velmora Trace Atlas : %1 %2</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_title</source>
        <translation>Découvrez qui a essayé de me pister</translation>
    </message>
    <message>
        <source>desktop_share_protlog_email_body</source>
        <translation>Velmora Trace Atlas montre qui essaie de vous pister en ligne. Essayez-le vous-même : %1</translation>
    </message>
    <message>
        <source>protection_log_try_first_time_tooltip</source>
        <translation>Essayez notre carte visuelle en temps réel des tentatives de pistage qui vous visent !</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_separated_window</source>
        <translation>Trace Atlas s’ouvrira dans une fenêtre séparée.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_show</source>
        <translation>Afficher Trace Atlas</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers</source>
        <translation>Top 5 du pistage</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_stop</source>
        <translation>Arrêter l’enregistrement</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_start</source>
        <translation>Lancer l’enregistrement</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_trackers</source>
        <translation>principaux traqueurs</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_top_trackers_by_sites</source>
        <translation>principaux sites</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_recording</source>
        <translation>Trace Atlas enregistre : %1 restant</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused</source>
        <translation>Trace Atlas en pause : %1 restant</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on</source>
        <translation>Enregistrement en pause. Activez la protection pour reprendre.</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_more_info</source>
        <translation>Plus d’infos</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_finished</source>
        <translation>Trace Atlas a terminé l’enregistrement</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_paused_turn_on_vpn</source>
        <translation>Enregistrement en pause. &lt;a href='#'&gt;Activez Velmora pour reprendre…&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_tracker</source>
        <translation>Tentatives de pistage bloquées pour ce traqueur :</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_site</source>
        <translation>Tentatives de pistage bloquées :</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_blocked_tracking_attempts_unsafe</source>
        <translation>Visites bloquées vers ce site malveillant :</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_tracker</source>
        <translation>Traqueur bloqué sélectionné</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_site</source>
        <translation>Site sélectionné</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_selected_node_unsafe</source>
        <translation>Site malveillant sélectionné</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_share</source>
        <translation>Partager</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_export</source>
        <translation>Exporter</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_action_delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>desktop_trace_atlas_report_false_positive</source>
        <translation>URL bloquée par erreur ? &lt;a href='#'&gt;Signalez-le-nous&lt;/a&gt;</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>À propos de Velmora</translation>
    </message>
    <message>
        <source>about_version</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>about_copyright_dynamic</source>
        <translation>Droit d’auteur © %1 Corvalt. Tous droits réservés.</translation>
    </message>
    <message>
        <source>about_privacy_policy</source>
        <translation>Politique de confidentialité</translation>
    </message>
    <message>
        <source>third_party_title</source>
        <translation>Logiciels tiers</translation>
    </message>
    <message>
        <source>third_party_heading1</source>
        <translation>Velmora utilise les logiciels tiers suivants.</translation>
    </message>
    <message>
        <source>third_party_heading2</source>
        <translation>Cliquez sur un nom pour lire sa licence.</translation>
    </message>
    <message>
        <source>third_party_heading3</source>
        <translation>Conditions de licence</translation>
    </message>
    <message>
        <source>nag_for_rating_new_visit_support_site_button_title</source>
        <translation>Visitez notre site d’assistance</translation>
    </message>
    <message>
        <source>desktop_about_run_support_tool</source>
        <translation>Lancer l’outil d’assistance</translation>
    </message>
    <message>
        <source>desktop_help_follow_on_twitter</source>
        <translation>Suivez-nous sur Twitter</translation>
    </message>
    <message>
        <source>desktop_help_community_title</source>
        <translation>FAQ et communauté Velmora</translation>
    </message>
    <message>
        <source>desktop_help_email</source>
        <translation>Impossible d’envoyer des courriels quand Velmora est activé ?</translation>
    </message>
    <message>
        <source>nag_comparison_tracking_protection</source>
        <translation>Bloque les traqueurs</translation>
    </message>
    <message>
        <source>nag_comparison_browsing_protection</source>
        <translation>Bloque les sites dangereux</translation>
    </message>
    <message>
        <source>desktop_private_search</source>
        <translation>Recherche privée</translation>
    </message>
    <message>
        <source>desktop_private_search_page_title</source>
        <translation>Recherche privée</translation>
    </message>
    <message>
        <source>desktop_private_search_page_header</source>
        <translation>Cherchez sur le web sans être pisté</translation>
    </message>
    <message>
        <source>desktop_private_search_page_explanation</source>
        <translation>La recherche privée garde vos recherches pour vous : pas d’historique, pas de profilage et pas de publicité ciblée.</translation>
    </message>
    <message>
        <source>desktop_private_search_page_show_me_how</source>
        <translation>Montrez-moi comment</translation>
    </message>
    <message>
        <source>desktop_traffic_protected</source>
        <translation>TRAFIC PROTÉGÉ</translation>
    </message>
    <message>
        <source>desktop_harmful_sites_blocked</source>
        <translation>SITES DANGEREUX BLOQUÉS</translation>
    </message>
    <message>
        <source>desktop_connection_status_not_connected</source>
        <translation>Non connecté</translation>
    </message>
    <message>
        <source>desktop_connection_status_connected</source>
        <translation>Connecté</translation>
    </message>
    <message>
        <source>desktop_connection_status_disconnected</source>
        <translation>Déconnecté</translation>
    </message>
    <message>
        <source>desktop_connection_message_connecting</source>
        <translation>Connexion à %1…</translation>
    </message>
    <message>
        <source>desktop_connection_message_disconnected</source>
        <translation>Velmora est désactivé. Votre connexion n’est pas protégée.</translation>
    </message>
    <message>
        <source>desktop_connection_message_connected</source>
        <translation>Velmora est activé. Votre connexion est protégée.</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Velmora</source>
        <translation>Retour à Velmora</translation>
    </message>
    <message>
        <source>desktop_back_back_to_Help</source>
        <translation>Retour à l’aide</translation>
    </message>
    <message>
        <source>desktop_back_back_to_About</source>
        <translation>Retour à À propos</translation>
    </message>
    <message>
        <source>desktop_suggested_site_section_title</source>
        <translation>Emplacement suggéré</translation>
    </message>
    <message>
        <source>desktop_available_site_section_title</source>
        <translation>Tous les emplacements</translation>
    </message>
    <message>
        <source>desktop_locations_scroll_for_more</source>
        <translation>Faites défiler pour en voir plus</translation>
    </message>
    <message>
        <source>desktop_locations_how_does_it_work</source>
        <translation>Velmora fait passer votre trafic Internet par un tunnel chiffré jusqu'à un serveur situé à l'emplacement choisi, si bien que les sites web voient cet emplacement au lieu du vôtre. Cliquez sur un emplacement de la liste pour le choisir : si Velmora est activé, votre connexion s'y déplace aussitôt ; sinon, Velmora s'y connectera la prochaine fois que vous l'activerez. L'emplacement suggéré est celui que Velmora choisit pour vous, et le globe montre où se trouve l'emplacement choisi.</translation>
    </message>
    <message>
        <source>desktop_exit_velmora</source>
        <translation>Quitter Velmora</translation>
    </message>
    <message>
        <source>desktop_exit_velmora_confirm_text</source>
        <translation>Si vous quittez Velmora, votre connexion ne sera plus protégée. Voulez-vous quitter ?</translation>
    </message>
    <message>
        <source>desktop_main_window_title</source>
        <translation>Corvalt Velmora</translation>
    </message>
    <message>
        <source>desktop_tray_title_still_running</source>
        <translation>Velmora est toujours en cours d’exécution</translation>
    </message>
    <message>
        <source>desktop_tray_message_still_running</source>
        <translation>Velmora continue de fonctionner en arrière-plan. Utilisez l’icône de la barre d’état système pour le rouvrir.</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_tb</source>
        <translation>%1 To</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_gb</source>
        <translation>%1 Go</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_mb</source>
        <translation>%1 Mo</translation>
    </message>
    <message>
        <source>desktop_protected_traffic_kb</source>
        <translation>%1 Ko</translation>
    </message>
    <message>
        <source>desktop_location_set_btn</source>
        <translation>Emplacement : %1</translation>
    </message>
    <message>
        <source>desktop_osx_tray_menu_open_velmora</source>
        <translation>Ouvrir Velmora</translation>
    </message>
    <message>
        <source>desktop_survey_title</source>
        <translation>Donnez-nous votre avis</translation>
    </message>
    <message>
        <source>desktop_survey_btn_not_now</source>
        <translation>Non, merci</translation>
    </message>
    <message>
        <source>desktop_survey_btn_take_survey</source>
        <translation>Répondre à l’enquête</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_tray</source>
        <translation>Velmora est prêt. Ouvrez-le depuis l’icône de la barre d’état système.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_lets_start</source>
        <translation>On commence</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_intro</source>
        <translation>Un seul bouton pour rester en sécurité et anonyme en ligne et accéder aux contenus bloqués</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_second_line</source>
        <translation>Protégez votre vie privée en un clic.</translation>
    </message>
    <message>
        <source>desktop_oem_welcome_screen_agree_to_terms</source>
        <translation>J’accepte les &lt;a href='%1'&gt;conditions d’utilisation&lt;/a&gt;</translation>
    </message>
    <message>
        <source>desktop_tutorial_button_ON</source>
        <translation>Appuyez sur le grand bouton pour activer le VPN – votre adresse IP, votre emplacement et votre navigation seront cachés à tous – y compris à votre fournisseur de services Internet et à nous !</translation>
    </message>
    <message>
        <source>desktop_tutorial_locations</source>
        <translation>Appuyez ici pour changer d’emplacement virtuel. Vous pourrez accéder aux services, sites web et vidéos disponibles uniquement dans ce pays.</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_title</source>
        <translation>Se connecter au réseau</translation>
    </message>
    <message>
        <source>desktop_captive_portal_dialog_content</source>
        <translation>Ce réseau exige une connexion avant que Velmora puisse se connecter. Connectez-vous depuis votre navigateur et Velmora se connectera automatiquement.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_enabled</source>
        <translation>MODE DE COMPATIBILITÉ</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_title</source>
        <translation>Mode de compatibilité activé</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_explanation_content</source>
        <translation>Velmora a eu du mal à afficher sa fenêtre et utilise maintenant un affichage plus lent mais compatible. Redémarrez Velmora pour réessayer le mode normal.</translation>
    </message>
    <message>
        <source>desktop_compatibility_mode_button_restart_in_normal_mode</source>
        <translation>Redémarrer Velmora</translation>
    </message>
    <message>
        <source>desktop_recent_locations_title</source>
        <translation>Emplacements récents :</translation>
    </message>
    <message>
        <source>desktop_recent_locations_group_heading</source>
        <translation>Emplacements récents</translation>
    </message>
    <message>
        <source>desktop_automatic_location_group_heading</source>
        <translation>Emplacement automatique</translation>
    </message>
    <message>
        <source>desktop_back_to_settings</source>
        <translation>Retour aux paramètres</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_title</source>
        <translation>Désactivez toutes les autres connexions VPN</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_text</source>
        <translation>Désactivez %1 Privacy VPN pour vous connecter à Velmora VPN.</translation>
    </message>
    <message>
        <source>desktop_conflicting_app_detected_button</source>
        <translation>D’accord</translation>
    </message>
    <message>
        <source>settings_usagedata_text_with_link</source>
        <translation>Aidez-nous à améliorer le produit en envoyant des &lt;a href='%1'&gt;données d’utilisation non personnelles&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>desktop_settings_header</source>
        <translation>Connexion et état</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_starts_automatically</source>
        <translation>Velmora démarre automatiquement au redémarrage de votre ordinateur</translation>
    </message>
    <message>
        <source>desktop_settings_velmora_connects_automatically</source>
        <translation>Velmora active la protection automatiquement au démarrage</translation>
    </message>
    <message>
        <source>desktop_language_settings_header</source>
        <translation>Paramètres de langue</translation>
    </message>
    <message>
        <source>desktop_settings_notifications_enabled</source>
        <translation>Afficher les notifications de connexion</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_title</source>
        <translation>Réseaux de confiance</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_dialog_text</source>
        <translation>Velmora ne se connecte pas automatiquement sur les réseaux de confiance.</translation>
    </message>
    <message>
        <source>desktop_trusted_networks_save_button</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>desktop_settings_improve_service</source>
        <translation>Améliorer le service</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_title</source>
        <translation>Protocoles VPN</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_dialog_text</source>
        <translation>Choisissez le protocole VPN utilisé par Velmora.</translation>
    </message>
    <message>
        <source>desktop_protocol_selection_openvpn_only_dialog_text</source>
        <translation>Seul OpenVPN est disponible sur cet appareil.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_description_long</source>
        <translation>Plus fiable sur différents réseaux. Privilégie UDP et bascule sur TCP si nécessaire.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_openvpn_tcp_only_description</source>
        <translation>Généralement plus lent qu’OpenVPN UDP, mais utilisable sur les réseaux où UDP fonctionne mal.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_description</source>
        <translation>Peut offrir des vitesses de connexion un peu plus élevées.</translation>
    </message>
    <message>
        <source>desktop_settings_protocol_ikev2_remarks</source>
        <translation>Remarque : en raison des exigences du système, les requêtes DNS peuvent contourner le tunnel VPN pendant la connexion avec IKEv2.</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_title</source>
        <translation>Application introuvable</translation>
    </message>
    <message>
        <source>desktop_bypass_application_not_found_error_content</source>
        <translation>L’application %1 est introuvable. Elle a peut-être été supprimée.</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_title</source>
        <translation>Sélectionnez une application qui contournera le VPN</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_application_filter</source>
        <translation>Applications</translation>
    </message>
    <message>
        <source>desktop_bypass_file_selection_dialog_select_button</source>
        <translation>Sélectionner</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_killswitch_description</source>
        <translation>Coupe-circuit automatique – Coupe la connexion Internet si la connexion VPN est interrompue</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_title</source>
        <translation>Réseaux de confiance</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_enabled</source>
        <translation>Velmora ne se connecte pas automatiquement sur les réseaux de confiance</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_description_disabled</source>
        <translation>Disponible lorsque le coupe-circuit est coché</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_trusted_networks_button</source>
        <translation>Réseaux de confiance</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_title</source>
        <translation>Protocole VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_protocol_button</source>
        <translation>Changer de protocole VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_title</source>
        <translation>Applications qui contournent le VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_description</source>
        <translation>Le trafic des applications sélectionnées ne passe pas par le VPN</translation>
    </message>
    <message>
        <source>desktop_settings_column_layout_vpn_bypass_button</source>
        <translation>Choisir les applications</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_more_applications_button</source>
        <translation>Ajouter d’autres applications</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_title</source>
        <translation>CONTOURNEMENT DU VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_show_current_apps_description</source>
        <translation>Sélectionnez les applications qui contourneront le VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_title</source>
        <translation>AJOUTER DES APPLICATIONS</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_add_apps_description</source>
        <translation>Sélectionnez les applications qui contourneront le VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_title</source>
        <translation>CONFIRMER LE CONTOURNEMENT DU VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_description</source>
        <translation>Les applications sélectionnées contourneront le VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_applications_button</source>
        <translation>Confirmer le contournement du VPN</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_confirm_apps_warning_text</source>
        <translation>Le trafic de ces applications n’est pas protégé par le VPN.</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_only_bypass_apps_list_title</source>
        <translation>Applications qui contournent le VPN (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_title</source>
        <translation>Applications sélectionnées via l’explorateur de fichiers (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_list_title</source>
        <translation>Liste des applications connues (%1)</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_less</source>
        <translation>Afficher moins</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_filebrowser_apps_list_show_all</source>
        <translation>Tout afficher</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_select_app_via_filebrowser_button</source>
        <translation>Sélectionner des applications via l’explorateur de fichiers</translation>
    </message>
    <message>
        <source>desktop_vpn_bypass_known_apps_search_bar_hint_text</source>
        <translation>Quelle application cherchez-vous ?</translation>
    </message>
    <message>
        <source>desktop_message_title_new_update_available</source>
        <translation>Nouvelle mise à jour disponible</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available</source>
        <translation>Une nouvelle version de Velmora est disponible (%1).</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_download</source>
        <translation>Télécharger</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_not_now</source>
        <translation>Pas maintenant</translation>
    </message>
    <message>
        <source>desktop_message_new_update_available_old_os</source>
        <translation>Une nouvelle version de Velmora est disponible, mais elle nécessite un système d’exploitation plus récent.</translation>
    </message>
    <message>
        <source>desktop_message_title_signature_check_failed</source>
        <translation>Échec de la vérification de la mise à jour</translation>
    </message>
    <message>
        <source>desktop_message_signature_check_failed</source>
        <translation>La mise à jour téléchargée n’a pas pu être vérifiée et n’a pas été installée.</translation>
    </message>
    <message>
        <source>desktop_message_title_update_execute_failed</source>
        <translation>Échec de la mise à jour</translation>
    </message>
    <message>
        <source>desktop_message_update_execute_failed</source>
        <translation>La mise à jour n’a pas pu être lancée. Veuillez réessayer plus tard.</translation>
    </message>
    <message>
        <source>desktop_check_for_updates</source>
        <translation>Rechercher des mises à jour</translation>
    </message>
    <message>
        <source>desktop_update_check_last_time_update_checked</source>
        <translation>Dernière vérification :</translation>
    </message>
    <message>
        <source>desktop_update_check_checking</source>
        <translation>Recherche de mises à jour…</translation>
    </message>
    <message>
        <source>desktop_update_check_already_up_to_date</source>
        <translation>Velmora est à jour.</translation>
    </message>
    <message>
        <source>desktop_update_check_new_update_available</source>
        <translation>Une nouvelle mise à jour est disponible.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_title</source>
        <translation>Échec de l’installation</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_generic_error_text</source>
        <translation>La mise à jour n’a pas pu être installée. Veuillez réessayer plus tard.</translation>
    </message>
    <message>
        <source>desktop_update_installation_failed_reboot_required_text</source>
        <translation>La mise à jour n’a pas pu être installée. Redémarrez votre ordinateur et réessayez.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_title</source>
        <translation>Mise à jour installée</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_text</source>
        <translation>Velmora a été mis à jour avec succès.</translation>
    </message>
    <message>
        <source>desktop_update_installation_completed_reboot_required_text</source>
        <translation>Velmora a été mis à jour. Redémarrez votre ordinateur pour terminer la mise à jour.</translation>
    </message>
    <message>
        <source>desktop_error_message_title</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>desktop_error_title_fatal_error</source>
        <translation>Erreur fatale</translation>
    </message>
    <message>
        <source>desktop_error_title_error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>desktop_error_reinstall</source>
        <translation>Réinstaller</translation>
    </message>
    <message>
        <source>desktop_error_send_report</source>
        <translation>Envoyer un rapport</translation>
    </message>
    <message>
        <source>desktop_error_title_admin_permissions_needed</source>
        <translation>Droits d’administrateur requis</translation>
    </message>
    <message>
        <source>desktop_error_service_restart_needed</source>
        <translation>Le service Velmora doit être redémarré. Cela nécessite des droits d’administrateur.</translation>
    </message>
    <message>
        <source>desktop_error_restart_service</source>
        <translation>Redémarrer le service</translation>
    </message>
    <message>
        <source>desktop_error_title_driver_installation_error</source>
        <translation>Échec de l’installation du pilote</translation>
    </message>
    <message>
        <source>desktop_error_driver_installation_error</source>
        <translation>Le pilote réseau n’a pas pu être installé. Veuillez réinstaller Velmora.</translation>
    </message>
    <message>
        <source>desktop_error_unknown_error</source>
        <translation>Une erreur inconnue s’est produite.</translation>
    </message>
    <message>
        <source>desktop_error_service_communication_failed_after_app_restart</source>
        <translation>Velmora ne parvient pas à communiquer avec son service. Veuillez redémarrer votre ordinateur.</translation>
    </message>
    <message>
        <source>desktop_error_title_no_location</source>
        <translation>Aucun emplacement</translation>
    </message>
    <message>
        <source>desktop_error_message_no_location</source>
        <translation>La liste des emplacements n’a pas pu être chargée. Vérifiez votre connexion Internet.</translation>
    </message>
    <message>
        <source>desktop_error_title_vpn_initialization</source>
        <translation>Impossible de démarrer le VPN</translation>
    </message>
    <message>
        <source>desktop_error_message_vpn_initialization_generic_netsh</source>
        <translation>Les paramètres réseau n’ont pas pu être modifiés. Redémarrez votre ordinateur et réessayez.</translation>
    </message>
    <message>
        <source>desktop_error_dialog_show_support_article_button</source>
        <translation>Afficher l’article d’assistance</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_title</source>
        <translation>Aucun logiciel de courriel</translation>
    </message>
    <message>
        <source>desktop_no_default_email_error_text</source>
        <translation>Aucun logiciel de courriel par défaut n’est configuré. Écrivez-nous à %1.</translation>
    </message>
    <message>
        <source>desktop_error_failed_to_create_window</source>
        <translation>Velmora n’a pas pu créer sa fenêtre.</translation>
    </message>
    <message>
        <source>desktop_opengl_error_another_way_failed</source>
        <translation>Velmora n’a pas pu afficher sa fenêtre, même en mode de compatibilité. Veuillez mettre à jour votre pilote graphique.</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_title</source>
        <translation>Erreur de configuration du système</translation>
    </message>
    <message>
        <source>desktop_system_configuration_error_content</source>
        <translation>La configuration de votre système empêche Velmora de fonctionner. Veuillez contacter l’assistance.</translation>
    </message>
</context>
</TS>

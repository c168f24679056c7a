#pragma once

// Every user-facing text, once. The accessors of `S` (texts.h) and the properties and functions
// of the screens' `S` singleton (presentation/texts_model.h) are both expanded from this table,
// so a new text is one new line here.
//
//   TEXT(key, English, Russian)
//       a text read like a value: S::key(), and the property S.key in QML
//   FORMAT(key, (parameters), (arguments), English, Russian)
//       a text with parameters: S::key(arguments), and the function S.key(arguments) in QML;
//       %1, %2 … stand for the arguments in order, numbers are written as plain decimals and an
//       argument's own text is inserted as it stands (a "%1" inside it stays)
//
// The table is one macro: every line ends with a backslash and comments inside it are /* */.
// moc expands it too (it needs this header on the include path) to list the QML properties.

// clang-format off
#define KESTOVA_TEXTS(TEXT, FORMAT) \
    /* Subscription service and key import */ \
    TEXT(invalidServerData, "The service returned invalid data.", "Сервис вернул некорректные данные.") \
    TEXT(networkErrorCheckInternet, "Failed to get a key. Check your internet connection.", "Не удалось получить ключ. Проверьте интернет.") \
    FORMAT(serverReturnedHttp, (int code), (code), "The service returned HTTP %1.", "Сервис вернул HTTP %1.") \
    TEXT(serviceUnavailable, "The service is temporarily unavailable.", "Сервис временно недоступен.") \
    TEXT(keyNotFound, "Key not found. Get a new key.", "Ключ не найден. Получите новый ключ.") \
    TEXT(invalidLink, "Invalid link.", "Некорректная ссылка.") \
    TEXT(subscriptionUrlMissing, "No subscription link saved — add one to refresh the list.", "Ссылка на подписку не сохранена — добавьте её, чтобы обновлять список.") \
    TEXT(keyFetchFailed, "Failed to get a key.", "Не удалось получить ключ.") \
    TEXT(keySaveFailed, "Failed to save the key.", "Не удалось сохранить ключ.") \
    TEXT(serverAdded, "Server added", "Сервер добавлен") \
    TEXT(serversAdded, "Servers added", "Серверы добавлены") \
    TEXT(serverNotAddedInvalid, "Server not added: invalid configuration.", "Сервер не добавлен: некорректная конфигурация.") \
    TEXT(configAlreadyAdded, "This configuration is already added.", "Такая конфигурация уже добавлена.") \
    TEXT(importingSubscription, "Loading configuration…", "Загружаем конфигурацию…") \
    TEXT(replaceServersTitle, "Replace your servers?", "Заменить ваши серверы?") \
    FORMAT(replaceServersText, (const QString& host), (host), "This link replaces your server list with the one from %1.", "Эта ссылка заменит ваш список серверов списком с %1.") \
    TEXT(replaceServers, "Replace", "Заменить") \
    \
    /* Connection */ \
    FORMAT(connectFailed, (const QString& detail), (detail), "Could not connect: %1", "Не удалось подключиться: %1") \
    TEXT(vpnCoreFailed, "The VPN core failed to start. Check your antivirus and firewall.", "Ядро VPN не запустилось. Проверьте антивирус и брандмауэр.") \
    TEXT(vpnServiceStartFailed, "Could not start the VPN service. See \"Connection logs\" for details.", "Не удалось запустить службу VPN. Подробности — в «Логах подключения».") \
    TEXT(vpnServiceMissing, "The VPN service is not installed. Please reinstall the app.", "Служба VPN не установлена. Переустановите приложение.") \
    TEXT(noRegularServersForFastest, "No regular servers. Choose a server from the list manually.", "Нет обычных серверов. Выберите сервер в списке вручную.") \
    TEXT(priorityNetworkIssue, "Network problems. Try to choose a server manually.", "Проблемы с интернетом. Попробуйте выбрать сервер вручную.") \
    TEXT(addKeyFirst, "Add a key first", "Сначала надо добавить ключ") \
    TEXT(checkInternet, "Check your internet connection", "Проверьте подключение к интернету") \
    \
    /* Home screen */ \
    TEXT(protectedTitle, "Protected", "Защищено") \
    TEXT(connectingTitle, "Connecting", "Соединение") \
    TEXT(connectingSubtitle, "Please wait", "Пожалуйста, ожидайте") \
    TEXT(disconnectedTitle, "Disconnected", "Отключено") \
    TEXT(disconnectedSubtitle, "Tap to connect", "Нажмите, чтобы подключиться") \
    TEXT(currentServer, "Current server", "Текущий сервер") \
    TEXT(fastest, "Fastest", "Самый быстрый") \
    TEXT(traffic, "Traffic", "Трафик") \
    TEXT(trafficRefresh, "Refresh traffic", "Обновить трафик") \
    FORMAT(trafficRemaining, (const QString& amount), (amount), "%1 left", "Осталось %1") \
    TEXT(topUp, "Top up", "Пополнить") \
    TEXT(routing, "Routing", "Маршрутизация") \
    TEXT(routingHintShort, "Pick the categories that bypass the VPN", "Выберите блоки, которые пойдут в обход VPN") \
    TEXT(routingCategoryAds, "Ads", "Реклама") \
    TEXT(routingCategoryRussian, "Russian websites", "Российские сайты") \
    TEXT(routingCategoryBanks, "Russian banks", "Российские банки") \
    TEXT(routingCategoryAdult, "Adult content", "Взрослый контент") \
    TEXT(settings, "Settings", "Настройки") \
    \
    /* Key entry and promotional key */ \
    TEXT(pasteKeyToConnect, "Paste a key to connect to the network", "Вставьте ключ, чтобы подключиться к сети") \
    TEXT(newServer, "New server", "Новый сервер") \
    TEXT(applyConfiguration, "Apply configuration", "Применить конфигурацию") \
    TEXT(getKeyAd, "Get a key", "Получить ключ") \
    /* Fixed in both languages: the key field's hint and the promotional badge */ \
    TEXT(keyFieldHint, "vless://…", "vless://…") \
    TEXT(adBadge, "ad", "ad") \
    TEXT(addKey, "Add key", "Добавить ключ") \
    \
    /* Server chooser */ \
    TEXT(serverSearch, "Server search", "Поиск сервера") \
    TEXT(regularServers, "Regular", "Обычные") \
    TEXT(checkPing, "Check ping", "Проверить пинг") \
    TEXT(pingNeedsVpnOff, "Turn the VPN off to check ping", "Отключите VPN, чтобы проверить пинг") \
    FORMAT(pingResult, (int available, int total), (available, total), "%1 of %2 available", "Доступно %1 из %2") \
    TEXT(refreshServerList, "Refresh server list", "Обновить список серверов") \
    TEXT(serverActions, "Server actions", "Действия с сервером") \
    TEXT(deleteServer, "Delete server", "Удалить сервер") \
    TEXT(editConfiguration, "Edit configuration", "Редактировать конфигурацию") \
    TEXT(serverDeleted, "Server deleted", "Сервер удалён") \
    TEXT(undo, "Undo", "Отменить") \
    TEXT(configurationSaved, "Configuration saved", "Конфигурация сохранена") \
    TEXT(serverConfiguration, "Server configuration", "Конфигурация сервера") \
    TEXT(key, "Key", "Ключ") \
    TEXT(name, "Name", "Название") \
    TEXT(cancel, "Cancel", "Отмена") \
    TEXT(save, "Save", "Сохранить") \
    \
    /* Settings and licenses */ \
    TEXT(settingsSectionVpn, "VPN", "VPN") \
    TEXT(ipv6Support, "IPv6 support", "Поддержка IPv6") \
    TEXT(ipv6SupportSubtitle, "On — IPv6 traffic also goes through the VPN. Off — the VPN uses IPv4 only; if your provider supports IPv6, some apps may connect over IPv6 outside the VPN. Turn on if some websites do not load.", "Включено — IPv6-трафик тоже идёт через VPN. Выключено — VPN работает только по IPv4; если ваш провайдер даёт IPv6, отдельные программы могут обращаться по IPv6 в обход VPN. Включите, если какие-то сайты не открываются.") \
    TEXT(restartVpnToApply, "Restart the VPN to apply the configuration", "Перезапустите VPN, чтобы применить конфигурацию") \
    TEXT(configApplied, "Configuration applied", "Конфигурация применена") \
    TEXT(settingsSectionTools, "Tools", "Инструменты") \
    TEXT(connectionLogs, "Connection logs", "Логи подключения") \
    TEXT(support, "Support", "Поддержка") \
    TEXT(contribute, "I want to contribute", "Хочу работать над проектом") \
    TEXT(community, "Community", "Коммьюнити") \
    TEXT(settingsSectionAbout, "About the app", "О приложении") \
    TEXT(privacyPolicy, "Privacy Policy", "Политика конфиденциальности") \
    TEXT(termsOfService, "Terms of Service", "Условия использования") \
    TEXT(licenses, "Licenses", "Лицензии") \
    TEXT(licensesIntro, "This app uses the following open-source software. Tap to read the full license text.", "Приложение использует следующее программное обеспечение с открытым исходным кодом. Нажмите, чтобы прочитать полный текст лицензии.") \
    FORMAT(appVersion, (const QString& version), (version), "Version %1", "Версия %1") \
    FORMAT(coreVersion, (const QString& version), (version), "Xray core %1", "Ядро Xray %1") \
    TEXT(back, "Back", "Назад") \
    \
    /* Logs screen */ \
    TEXT(logsTitle, "Logs", "Logs") \
    TEXT(logsMenu, "More actions", "Ещё действия") \
    TEXT(logsEmpty, "Nothing logged yet", "Записей пока нет") \
    FORMAT(logsFilteredOut, (int count), (count), "%1 entries hidden by filters", "Скрыто фильтрами: %1") \
    TEXT(logsPauseStream, "Pause stream", "Остановить поток") \
    TEXT(logsResumeStream, "Resume stream", "Продолжить поток") \
    TEXT(logsScrollToBottom, "Scroll to bottom", "В конец") \
    TEXT(logsStreamPaused, "Stream paused — entries keep piling up", "Поток остановлен — записи продолжают собираться") \
    TEXT(logsBufferCleared, "Log buffer cleared", "Буфер логов очищен") \
    TEXT(logsCopied, "Logs copied to clipboard", "Логи скопированы в буфер") \
    TEXT(logsCopyToClipboard, "Copy to clipboard", "Скопировать в буфер") \
    TEXT(logsShare, "Share", "Поделиться") \
    TEXT(logsShareFailed, "Could not save the log file to share it.", "Не удалось сохранить файл логов, чтобы поделиться им.") \
    TEXT(logsClearBuffer, "Clear buffer", "Очистить буфер")

// clang-format on

#include "core/l10n/texts.h"

#include "core/l10n/app_language.h"

namespace kestova {

using namespace Qt::StringLiterals;

namespace {
QString pick(QString en, QString ru) { return appUseRu() ? ru : en; }
QString num(int value) { return QString::number(value); }
}  // namespace

QString S::invalidServerData() { return pick(u"The service returned invalid data."_s, u"Сервис вернул некорректные данные."_s); }
QString S::networkErrorCheckInternet() { return pick(u"Failed to get a key. Check your internet connection."_s, u"Не удалось получить ключ. Проверьте интернет."_s); }
QString S::serverReturnedHttp(int code) {
    return pick(u"The service returned HTTP "_s + num(code) + u"."_s,
                u"Сервис вернул HTTP "_s + num(code) + u"."_s);
}

QString S::serviceUnavailable() { return pick(u"The service is temporarily unavailable."_s, u"Сервис временно недоступен."_s); }
QString S::keyNotFound() { return pick(u"Key not found. Get a new key."_s, u"Ключ не найден. Получите новый ключ."_s); }
QString S::invalidLink() { return pick(u"Invalid link."_s, u"Некорректная ссылка."_s); }
QString S::subscriptionUrlMissing() { return pick(u"No subscription link saved — add one to refresh the list."_s, u"Ссылка на подписку не сохранена — добавьте её, чтобы обновлять список."_s); }
QString S::keyFetchFailed() { return pick(u"Failed to get a key."_s, u"Не удалось получить ключ."_s); }
QString S::keySaveFailed() { return pick(u"Failed to save the key."_s, u"Не удалось сохранить ключ."_s); }
QString S::serverAdded() { return pick(u"Server added"_s, u"Сервер добавлен"_s); }
QString S::serversAdded() { return pick(u"Servers added"_s, u"Серверы добавлены"_s); }
QString S::serverNotAddedInvalid() { return pick(u"Server not added: invalid configuration."_s, u"Сервер не добавлен: некорректная конфигурация."_s); }
QString S::configAlreadyAdded() { return pick(u"This configuration is already added."_s, u"Такая конфигурация уже добавлена."_s); }
QString S::importingSubscription() { return pick(u"Loading configuration…"_s, u"Загружаем конфигурацию…"_s); }
QString S::connectFailed(const QString& detail) {
    return pick(u"Could not connect: "_s + detail,
                u"Не удалось подключиться: "_s + detail);
}

QString S::vpnCoreFailed() { return pick(u"The VPN core failed to start. Check your antivirus and firewall."_s, u"Ядро VPN не запустилось. Проверьте антивирус и брандмауэр."_s); }
QString S::vpnServiceStartFailed() { return pick(u"Could not start the VPN service. See \"Connection logs\" for details."_s, u"Не удалось запустить службу VPN. Подробности — в «Логах подключения»."_s); }
QString S::vpnServiceMissing() { return pick(u"The VPN service is not installed. Please reinstall the app."_s, u"Служба VPN не установлена. Переустановите приложение."_s); }
QString S::noRegularServersForFastest() { return pick(u"No regular servers. Choose a server from the list manually."_s, u"Нет обычных серверов. Выберите сервер в списке вручную."_s); }
QString S::priorityNetworkIssue() { return pick(u"Network problems. Try to choose a server manually."_s, u"Проблемы с интернетом. Попробуйте выбрать сервер вручную."_s); }
QString S::addKeyFirst() { return pick(u"Add a key first"_s, u"Сначала надо добавить ключ"_s); }
QString S::checkInternet() { return pick(u"Check your internet connection"_s, u"Проверьте подключение к интернету"_s); }
QString S::protectedTitle() { return pick(u"Protected"_s, u"Защищено"_s); }
QString S::connectingTitle() { return pick(u"Connecting"_s, u"Соединение"_s); }
QString S::connectingSubtitle() { return pick(u"Please wait"_s, u"Пожалуйста, ожидайте"_s); }
QString S::disconnectedTitle() { return pick(u"Disconnected"_s, u"Отключено"_s); }
QString S::disconnectedSubtitle() { return pick(u"Tap to connect"_s, u"Нажмите, чтобы подключиться"_s); }
QString S::currentServer() { return pick(u"Current server"_s, u"Текущий сервер"_s); }
QString S::fastest() { return pick(u"Fastest"_s, u"Самый быстрый"_s); }
QString S::traffic() { return pick(u"Traffic"_s, u"Трафик"_s); }
QString S::trafficRefresh() { return pick(u"Refresh traffic"_s, u"Обновить трафик"_s); }
QString S::trafficRemaining(const QString& amount) {
    return pick(amount + u" left"_s,
                u"Осталось "_s + amount);
}

QString S::topUp() { return pick(u"Top up"_s, u"Пополнить"_s); }
QString S::routing() { return pick(u"Routing"_s, u"Маршрутизация"_s); }
QString S::routingHintShort() { return pick(u"Pick the categories that bypass the VPN"_s, u"Выберите блоки, которые пойдут в обход VPN"_s); }
QString S::routingCategoryAds() { return pick(u"Ads"_s, u"Реклама"_s); }
QString S::routingCategoryRussian() { return pick(u"Russian websites"_s, u"Российские сайты"_s); }
QString S::routingCategoryBanks() { return pick(u"Russian banks"_s, u"Российские банки"_s); }
QString S::routingCategoryAdult() { return pick(u"Adult content"_s, u"Взрослый контент"_s); }
QString S::settings() { return pick(u"Settings"_s, u"Настройки"_s); }
QString S::pasteKeyToConnect() { return pick(u"Paste a key to connect to the network"_s, u"Вставьте ключ, чтобы подключиться к сети"_s); }
QString S::newServer() { return pick(u"New server"_s, u"Новый сервер"_s); }
QString S::applyConfiguration() { return pick(u"Apply configuration"_s, u"Применить конфигурацию"_s); }
QString S::getKeyAd() { return pick(u"Get a key"_s, u"Получить ключ"_s); }
QString S::addKey() { return pick(u"Add key"_s, u"Добавить ключ"_s); }
QString S::serverSearch() { return pick(u"Server search"_s, u"Поиск сервера"_s); }
QString S::regularServers() { return pick(u"Regular"_s, u"Обычные"_s); }
QString S::checkPing() { return pick(u"Check ping"_s, u"Проверить пинг"_s); }
QString S::pingNeedsVpnOff() { return pick(u"Turn the VPN off to check ping"_s, u"Отключите VPN, чтобы проверить пинг"_s); }
QString S::pingResult(int available, int total) {
    return pick(num(available) + u" of "_s + num(total) + u" available"_s,
                u"Доступно "_s + num(available) + u" из "_s + num(total));
}

QString S::refreshServerList() { return pick(u"Refresh server list"_s, u"Обновить список серверов"_s); }
QString S::serverActions() { return pick(u"Server actions"_s, u"Действия с сервером"_s); }
QString S::deleteServer() { return pick(u"Delete server"_s, u"Удалить сервер"_s); }
QString S::editConfiguration() { return pick(u"Edit configuration"_s, u"Редактировать конфигурацию"_s); }
QString S::serverDeleted() { return pick(u"Server deleted"_s, u"Сервер удалён"_s); }
QString S::undo() { return pick(u"Undo"_s, u"Отменить"_s); }
QString S::configurationSaved() { return pick(u"Configuration saved"_s, u"Конфигурация сохранена"_s); }
QString S::serverConfiguration() { return pick(u"Server configuration"_s, u"Конфигурация сервера"_s); }
QString S::key() { return pick(u"Key"_s, u"Ключ"_s); }
QString S::name() { return pick(u"Name"_s, u"Название"_s); }
QString S::cancel() { return pick(u"Cancel"_s, u"Отмена"_s); }
QString S::save() { return pick(u"Save"_s, u"Сохранить"_s); }
QString S::settingsSectionVpn() { return pick(u"VPN"_s, u"VPN"_s); }
QString S::ipv6Support() { return pick(u"IPv6 support"_s, u"Поддержка IPv6"_s); }
QString S::ipv6SupportSubtitle() { return pick(u"On — IPv6 traffic also goes through the VPN. Off — the VPN uses IPv4 only; if your provider supports IPv6, some apps may connect over IPv6 outside the VPN. Turn on if some websites do not load."_s, u"Включено — IPv6-трафик тоже идёт через VPN. Выключено — VPN работает только по IPv4; если ваш провайдер даёт IPv6, отдельные программы могут обращаться по IPv6 в обход VPN. Включите, если какие-то сайты не открываются."_s); }
QString S::restartVpnToApply() { return pick(u"Restart the VPN to apply the configuration"_s, u"Перезапустите VPN, чтобы применить конфигурацию"_s); }
QString S::configApplied() { return pick(u"Configuration applied"_s, u"Конфигурация применена"_s); }
QString S::settingsSectionTools() { return pick(u"Tools"_s, u"Инструменты"_s); }
QString S::connectionLogs() { return pick(u"Connection logs"_s, u"Логи подключения"_s); }
QString S::support() { return pick(u"Support"_s, u"Поддержка"_s); }
QString S::contribute() { return pick(u"I want to contribute"_s, u"Хочу работать над проектом"_s); }
QString S::community() { return pick(u"Community"_s, u"Коммьюнити"_s); }
QString S::settingsSectionAbout() { return pick(u"About the app"_s, u"О приложении"_s); }
QString S::privacyPolicy() { return pick(u"Privacy Policy"_s, u"Политика конфиденциальности"_s); }
QString S::termsOfService() { return pick(u"Terms of Service"_s, u"Условия использования"_s); }
QString S::licenses() { return pick(u"Licenses"_s, u"Лицензии"_s); }
QString S::licensesIntro() { return pick(u"This app uses the following open-source software. Tap to read the full license text."_s, u"Приложение использует следующее программное обеспечение с открытым исходным кодом. Нажмите, чтобы прочитать полный текст лицензии."_s); }
QString S::appVersion(const QString& version) {
    return pick(u"Version "_s + version,
                u"Версия "_s + version);
}

QString S::coreVersion(const QString& version) {
    return pick(u"Xray core "_s + version,
                u"Ядро Xray "_s + version);
}

QString S::back() { return pick(u"Back"_s, u"Назад"_s); }
QString S::logsEmpty() { return pick(u"Nothing logged yet"_s, u"Записей пока нет"_s); }
QString S::logsFilteredOut(int count) {
    return pick(num(count) + u" entries hidden by filters"_s,
                u"Скрыто фильтрами: "_s + num(count));
}

QString S::logsPauseStream() { return pick(u"Pause stream"_s, u"Остановить поток"_s); }
QString S::logsResumeStream() { return pick(u"Resume stream"_s, u"Продолжить поток"_s); }
QString S::logsScrollToBottom() { return pick(u"Scroll to bottom"_s, u"В конец"_s); }
QString S::logsStreamPaused() { return pick(u"Stream paused — entries keep piling up"_s, u"Поток остановлен — записи продолжают собираться"_s); }
QString S::logsBufferCleared() { return pick(u"Log buffer cleared"_s, u"Буфер логов очищен"_s); }
QString S::logsCopied() { return pick(u"Logs copied to clipboard"_s, u"Логи скопированы в буфер"_s); }
QString S::logsCopyToClipboard() { return pick(u"Copy to clipboard"_s, u"Скопировать в буфер"_s); }
QString S::logsShare() { return pick(u"Share"_s, u"Поделиться"_s); }
QString S::logsClearBuffer() { return pick(u"Clear buffer"_s, u"Очистить буфер"_s); }

}  // namespace kestova

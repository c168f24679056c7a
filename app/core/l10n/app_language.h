#pragma once

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace kestova {

class AppSettingsSource;

enum class AppLanguage { system, english, russian };

// The process-wide language value. Setting a different value notifies; the same value does not.
class AppLanguageScope : public QObject {
    Q_OBJECT
    Q_PROPERTY(int current READ currentIndex NOTIFY changed)

public:
    static AppLanguageScope& instance();
    static AppLanguage current() { return instance().m_value; }
    static void setCurrent(AppLanguage value) { instance().set(value); }

    int currentIndex() const { return static_cast<int>(m_value); }
    void set(AppLanguage value);

signals:
    void changed();

private:
    AppLanguage m_value = AppLanguage::system;
};

// Whether Russian texts are used now: the chosen language, or for `system` any "ru" locale in
// the platform's preferred list. Evaluated anew on every call.
bool appUseRu();

// Maps a stored language text to the language value: "en", "ru", else `system`.
AppLanguage parseStoredLanguage(const std::optional<QString>& stored);

class AppLanguageService {
public:
    explicit AppLanguageService(std::shared_ptr<AppSettingsSource> settings);
    // Reads the stored language and sets it into AppLanguageScope.
    QCoro::Task<> load();

private:
    std::shared_ptr<AppSettingsSource> m_settings;
};

}  // namespace kestova

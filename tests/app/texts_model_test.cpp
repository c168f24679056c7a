/*
 * Checks that TextsModel, the object QML uses for interface texts, answers like the C++ accessors
 * on S for every key, in English and in Russian. The KESTOVA_TEXTS table is expanded several
 * times: once to collect plain keys, once to collect keys with parameters, and once to compare
 * each property or invokable function with its S accessor. Functions with parameters are called
 * through the meta-object with sample arguments built from the accessor lambda's parameter types.
 * A separate test loads QML bound to the S singleton and checks that its bindings are re-read when
 * the language changes.
 */
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>

#include "core/l10n/app_language.h"
#include "core/l10n/texts.h"
#include "core/l10n/texts_table.h"
#include "presentation/texts_model.h"
#include "support/qt_printers.h"

namespace kestova {
namespace {

// The keys as the table lists them, apart from the model that is built from it.
std::set<std::string> plainKeys() {
    std::set<std::string> keys;
// Each plain entry gives the key and its two texts; only the stringised key is kept, while entries
// with parameters expand to nothing.
#define PLAIN_KEY(key, en, ru) keys.insert(#key);
#define NO_KEY(...)
    KESTOVA_TEXTS(PLAIN_KEY, NO_KEY)
#undef PLAIN_KEY
#undef NO_KEY
    return keys;
}

std::set<std::string> formatKeys() {
    std::set<std::string> keys;
#define NO_KEY(...)
#define FORMAT_KEY(key, params, args, en, ru) keys.insert(#key);
    KESTOVA_TEXTS(NO_KEY, FORMAT_KEY)
#undef NO_KEY
#undef FORMAT_KEY
    return keys;
}

// Arguments for texts with parameters: numbers, and a text that carries a marker of its own.
template <typename T>
T sampleArgument(int index) {
    // Numbers get 40, 41 and so on by position; a text at index 1 becomes "arg1 %1", because the
    // first arg fills %1 and the second fills %2 with a literal %1.
    if constexpr (std::is_same_v<T, int>) {
        return 40 + index;
    } else {
        return QStringLiteral("arg%1 %2").arg(index).arg(QStringLiteral("%1"));
    }
}

// Only a const call operator returning QString matches the specialisation, so the accessor
// lambda's own parameter list decides which arguments are built.
template <typename F>
struct Parameters;
template <typename C, typename... Args>
struct Parameters<QString (C::*)(Args...) const> {
    using Values = std::tuple<std::decay_t<Args>...>;
};

// Calls the C++ accessor (wrapped in `accessor`) and the model's function of the same name with
// the same arguments, through the meta-object as QML does.
template <typename Accessor>
void expectSameFormat(QObject& model, const char* key, Accessor accessor) {
    using Values = typename Parameters<decltype(&Accessor::operator())>::Values;
    // The comma fold runs left to right, so index++ hands positions 0, 1, 2 to the tuple elements
    // in order.
    Values values = [] {
        Values v;
        std::apply(
            [](auto&... each) {
                int index = 0;
                ((each = sampleArgument<std::decay_t<decltype(each)>>(index++)), ...);
            },
            v);
        return v;
    }();
    const QString expected = std::apply(accessor, values);
    QString actual;
    // Each argument is passed under its metatype name; a wrong name, type or count makes
    // invokeMethod return false, which the first check reports.
    const bool invoked = std::apply(
        [&](auto&... each) {
            return QMetaObject::invokeMethod(
                &model, key, Qt::DirectConnection, Q_RETURN_ARG(QString, actual),
                QGenericArgument(QMetaType::fromType<std::decay_t<decltype(each)>>().name(),
                                 &each)...);
        },
        values);
    EXPECT_TRUE(invoked) << key;
    EXPECT_EQ(actual, expected) << key;
    // Rules out two empty texts passing the equality check.
    EXPECT_FALSE(expected.isEmpty()) << key;
}

class TextsModelTest : public ::testing::TestWithParam<AppLanguage> {
protected:
    void TearDown() override { AppLanguageScope::setCurrent(AppLanguage::system); }
};

// Own properties, found by starting at propertyOffset, must be exactly the plain keys plus
// language, each notifying through languageChanged; own plain methods must be exactly the format
// keys plus useRu.
TEST_P(TextsModelTest, AnswersLikeTheAccessorsForEveryKey) {
    AppLanguageScope::setCurrent(GetParam());
    TextsModel model;
    const QMetaObject* meta = model.metaObject();

    std::set<std::string> properties;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        properties.insert(property.name());
        EXPECT_EQ(property.notifySignal().name(), QByteArray("languageChanged")) << property.name();
    }
    std::set<std::string> expectedProperties = plainKeys();
    expectedProperties.insert("language");
    EXPECT_EQ(properties, expectedProperties);

    std::set<std::string> functions;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Signals and slots are left out, so only invokable functions are compared.
        if (method.methodType() == QMetaMethod::Method)
            functions.insert(method.name().toStdString());
    }
    std::set<std::string> expectedFunctions = formatKeys();
    expectedFunctions.insert("useRu");
    EXPECT_EQ(functions, expectedFunctions);

// Plain keys compare the property with S::key(); for keys with parameters, the entry's parameter
// list and argument list build a lambda that calls S::key.
#define EXPECT_SAME_TEXT(key, en, ru) EXPECT_EQ(model.property(#key).toString(), S::key()) << #key;
#define EXPECT_SAME_FORMAT(key, params, args, en, ru) \
    expectSameFormat(model, #key, [] params { return S::key args; });
    KESTOVA_TEXTS(EXPECT_SAME_TEXT, EXPECT_SAME_FORMAT)
#undef EXPECT_SAME_TEXT
#undef EXPECT_SAME_FORMAT

    EXPECT_EQ(model.property("language").toInt(), static_cast<int>(GetParam()));
    // Must be true only when the parameter is Russian.
    bool useRu = false;
    QMetaObject::invokeMethod(&model, "useRu", Qt::DirectConnection, Q_RETURN_ARG(bool, useRu));
    EXPECT_EQ(useRu, GetParam() == AppLanguage::russian);
}

// The name generator gives the two instances readable suffixes.
INSTANTIATE_TEST_SUITE_P(Texts, TextsModelTest,
                         ::testing::Values(AppLanguage::english, AppLanguage::russian),
                         [](const auto& instance) {
                             return std::string(instance.param == AppLanguage::russian ? "Russian"
                                                                                       : "English");
                         });

// What a screen sees: the singleton `S` of the module, its bindings re-read on a language change.
TEST(TextsModel, ScreensFollowTheLanguage) {
    AppLanguageScope::setCurrent(AppLanguage::english);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The ping binding reads S.language first in a comma expression, so it depends on the language
    // and is re-read on a change while only pingResult's value is kept.
    component.setData(R"(
        import QtQml
        import Kestova
        QtObject {
            property string title: S.protectedTitle
            property string ping: S.language, S.pingResult(2, 5)
        }
    )",
                      QUrl(QStringLiteral("qrc:/texts_model_test.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(object->property("title").toString(), QStringLiteral("Protected"));
    EXPECT_EQ(object->property("ping").toString(), QStringLiteral("2 of 5 available"));

    // The engine's S singleton must emit languageChanged exactly once on the switch, and the
    // bindings are checked straight after without turning the event loop.
    auto* model = engine.singletonInstance<TextsModel*>(qmlTypeId("Kestova", 1, 0, "S"));
    ASSERT_NE(model, nullptr);
    QSignalSpy changed(model, &TextsModel::languageChanged);
    AppLanguageScope::setCurrent(AppLanguage::russian);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(object->property("title").toString(), QStringLiteral("Защищено"));
    EXPECT_EQ(object->property("ping").toString(), QStringLiteral("Доступно 2 из 5"));
    AppLanguageScope::setCurrent(AppLanguage::system);
}

}  // namespace
}  // namespace kestova

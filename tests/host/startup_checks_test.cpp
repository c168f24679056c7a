// What the host decides before it shows anything: whether there is a display, which argument
// is the link, where the window goes, and the icon it shows.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>
#include <QtEndian>

#include <optional>

#include "host_window.h"
#include "startup_checks.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

namespace kestova::host {
namespace {

// One case for missingDisplay: the requested platform text and the two display values, with
// missing true when a problem is expected.
struct DisplayCase {
    const char* name;
    QString platform;
    QString display;
    QString wayland;
    bool missing;
};

// gtest prints a case through this, so failures and test listings show its name.
void PrintTo(const DisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class Display : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(Display, IsFoundMissingOnlyWhenNoRequestedPlatformCanWork) {
    const DisplayCase& c = GetParam();
    // nullopt means no problem; otherwise the value is the message to show.
    const std::optional<QString> problem = missingDisplay(c.platform, c.display, c.wayland);
    EXPECT_EQ(problem.has_value(), c.missing);
    if (problem) {
        EXPECT_FALSE(problem->contains(QLatin1Char('\n'))) << "one line";
    }
}

// An empty platform works with either display, a named one needs its own display, and offscreen
// needs none. Text after ':' does not change the name, so "xcb:nograb" still needs an X display. A
// ';'-separated list is missing only when no entry can work: "wayland;xcb" with ":0" works through
// xcb.
INSTANTIATE_TEST_SUITE_P(
    Platforms, Display,
    ::testing::Values(DisplayCase{"nothing set", "", "", "", true},
                      DisplayCase{"X display", "", ":0", "", false},
                      DisplayCase{"Wayland display", "", "", "wayland-0", false},
                      DisplayCase{"offscreen without displays", "offscreen", "", "", false},
                      DisplayCase{"xcb without DISPLAY", "xcb", "", "wayland-0", true},
                      DisplayCase{"xcb with DISPLAY", "xcb", ":1", "", false},
                      DisplayCase{"xcb with options, no DISPLAY", "xcb:nograb", "", "", true},
                      DisplayCase{"wayland without WAYLAND_DISPLAY", "wayland", ":0", "", true},
                      DisplayCase{"wayland or xcb, X available", "wayland;xcb", ":0", "", false},
                      DisplayCase{"wayland or xcb, neither", "wayland;xcb", "", "", true}));

// Invalid UTF-8 gives an empty string, never one with replacement characters.
TEST(Arguments, TextThatIsNotUtf8BecomesEmpty) {
    EXPECT_EQ(decodeArgument(QByteArray("kestova://toggle")), QStringLiteral("kestova://toggle"));
    EXPECT_EQ(
        decodeArgument(QByteArray("kestova://configure?name=\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87")),
        QStringLiteral("kestova://configure?name=ключ"));
    // 0xff and 0xfe never occur in UTF-8; 0xd0 starts a two-byte sequence that lacks its second
    // byte; ed a0 80 would encode U+D800, a surrogate UTF-8 may not carry.
    EXPECT_EQ(decodeArgument(QByteArray("kestova://configure?url=\xff\xfe")), QString());
    EXPECT_EQ(decodeArgument(QByteArray("\xd0")), QString()) << "a cut-off sequence";
    EXPECT_EQ(decodeArgument(QByteArray("\xed\xa0\x80")), QString()) << "an encoded surrogate";
}

struct LinkCase {
    const char* name;
    QStringList arguments;
    std::optional<QString> link;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class LinkArgument : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkArgument, IsTheFirstPlainArgumentOfABearableLength) {
    EXPECT_EQ(linkArgument(GetParam().arguments), GetParam().link);
}

const QString toggle = QStringLiteral("kestova://toggle");
const QString withNewline = QStringLiteral("kestova://configure?url=a\nb");
// 24 ASCII bytes of prefix plus maxLinkBytes - 24 'a's give exactly maxLinkBytes bytes.
const QString longest =
    QStringLiteral("kestova://configure?url=") + QString(maxLinkBytes - 24, QLatin1Char('a'));

// An empty QString stands for an argument decodeArgument rejected. A link over the limit gives
// nullopt rather than being cut short, and a megabyte is refused the same way.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkArgument,
    ::testing::Values(
        LinkCase{"none", {}, std::nullopt}, LinkCase{"one link", {toggle}, toggle},
        LinkCase{
            "several arguments: the first counts", {toggle, QStringLiteral("kestova://x")}, toggle},
        LinkCase{"options are skipped", {QStringLiteral("--verbose"), toggle}, toggle},
        LinkCase{"an undecodable argument is skipped", {QString(), toggle}, toggle},
        LinkCase{"newlines are kept", {withNewline}, withNewline},
        LinkCase{"exactly the longest link", {longest}, longest},
        LinkCase{"one byte too long", {longest + QLatin1Char('a')}, std::nullopt},
        LinkCase{"a megabyte", {QString(1024 * 1024, QLatin1Char('k'))}, std::nullopt}));

// workArea is a screen's available geometry, nullopt when there is no screen; topLeft is where the
// 480 x 820 window should land.
struct PlacementCase {
    const char* name;
    std::optional<QRect> workArea;
    QPoint topLeft;
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
    *out << c.name;
}

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// The top left is the work area's corner plus half the spare room in each direction, each half
// taken with integer division.
TEST_P(Placement, CentresWithIntegerHalvesOfTheSpareRoom) {
    const QRect placed = hostWindowPlacement(GetParam().workArea);
    EXPECT_EQ(placed.topLeft(), GetParam().topLeft);
    EXPECT_EQ(placed.size(), QSize(480, 820));
}

// For 1920 x 1040: (1920 - 480) / 2 = 720 and (1040 - 820) / 2 = 110. The taskbar case adds the
// left edge, 48 + (1872 - 480) / 2 = 744; the second monitor gives -1280 + 400 = -880; the small
// area gives (599 - 820) / 2 = -110.
INSTANTIATE_TEST_SUITE_P(
    WorkAreas, Placement,
    ::testing::Values(
        // Centring through QRect::center() would give (719, 109) here.
        PlacementCase{"1920 x 1040 work area", QRect(0, 0, 1920, 1040), QPoint(720, 110)},
        PlacementCase{"odd spare room", QRect(0, 0, 1921, 1041), QPoint(720, 110)},
        PlacementCase{"taskbar on the left", QRect(48, 0, 1872, 1080), QPoint(744, 130)},
        PlacementCase{"second monitor left of the first", QRect(-1280, 0, 1280, 984),
                      QPoint(-880, 82)},
        // Smaller than the window: the halves are negative and truncate towards zero.
        PlacementCase{"work area smaller than the window", QRect(0, 0, 800, 599),
                      QPoint(160, -110)},
        PlacementCase{"no screen", std::nullopt, QPoint(10, 10)}));

TEST(Placement, DiffersFromQtCentreWhereTheFormulasDisagree) {
    const QRect workArea(0, 0, 1366, 727);
    const QRect placed = hostWindowPlacement(workArea);
    // (1366 - 480) / 2 = 443 and (727 - 820) / 2 = -46, while center() is (682, 363), which gives
    // (442, -47), one off in both directions.
    EXPECT_EQ(placed.topLeft(), QPoint(443, -46));
    const QPoint qtCentred = workArea.center() - QPoint(480 / 2, 820 / 2);
    EXPECT_NE(placed.topLeft(), qtCentred);
}

TEST(Window, IsFixedInSizeWithoutMaximiseAndPlacedOnThePrimaryWorkArea) {
    QWindow window;
    // Equal minimum and maximum sizes fix the window at 480 x 820. The maximise and full-screen
    // hints are left out, while minimise, the system menu and the title stay. The geometry is the
    // placement for the primary screen's available area.
    configureHostWindow(window);
    EXPECT_EQ(window.title(), QStringLiteral("Kestova VPS"));
    const Qt::WindowFlags flags = window.flags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowFullscreenButtonHint);
    EXPECT_EQ(window.minimumSize(), QSize(480, 820));
    EXPECT_EQ(window.maximumSize(), QSize(480, 820));
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(window.geometry(),
              hostWindowPlacement(QGuiApplication::primaryScreen()->availableGeometry()));
}

// The icon is no part of the first frame: it comes right after it.
TEST(Window, GetsItsIconRightAfterTheFirstFrame) {
    QQuickWindow window;
    // A size is needed before the window can be shown and render a frame.
    window.resize(64, 64);
    setIconAfterFirstFrame(window);
    // The icon as the first frame's own handlers see it.
    std::optional<bool> iconAtFirstFrame;
    // DirectConnection runs the lambda in whichever thread emits frameSwapped, at the moment of
    // the swap. SingleShotConnection disconnects it after that one call, so it records the icon as
    // it stood at the first frame only.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] { iconAtFirstFrame = !window.icon().isNull(); },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    window.show();
    // The icon must still arrive afterwards; waitUntil runs the event loop until it does.
    ASSERT_TRUE(test::waitUntil([&] { return !window.icon().isNull(); }));
    ASSERT_TRUE(iconAtFirstFrame.has_value());
    EXPECT_FALSE(*iconAtFirstFrame);
    // The window gets the same icon as the application, compared through its sizes.
    EXPECT_EQ(QGuiApplication::windowIcon().availableSizes(), window.icon().availableSizes());
}

TEST(Window, ALaterStartRestoresItKeepingMaximisedAndLeavesAHiddenOneAlone) {
    QWindow window;
    window.show();
    window.setWindowStates(Qt::WindowMinimized | Qt::WindowMaximized);
    // Minimised together with maximised: bringing it to the front drops only the minimised state.
    bringToFront(window);
    EXPECT_EQ(window.windowStates(), Qt::WindowStates(Qt::WindowMaximized));

    window.setWindowStates(Qt::WindowMinimized);
    // Minimised alone comes back to the normal state and is shown.
    bringToFront(window);
    EXPECT_EQ(window.windowStates(), Qt::WindowStates(Qt::WindowNoState));
    EXPECT_TRUE(window.isVisible());

    window.hide();  // closing (or not shown yet): the later start does not bring it back
    bringToFront(window);
    EXPECT_FALSE(window.isVisible());
}

// The committed renderings of the icon: every size the window and the desktop use, and the
// Windows .ico with the sizes its icon group 101 needs.
TEST(Icon, EveryShippedSizeIsThere) {
    // Each shipped PNG must exist, be square at its size and have alpha, and the icon must list
    // that size and draw it from exactly that file.
    const QIcon icon = hostWindowIcon();
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QImage image(QStringLiteral(":/kestova/icons/kestova-vps-%1.png").arg(size));
        ASSERT_FALSE(image.isNull()) << size;
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        // The icon draws each size from its own file; sizes between take the next larger one.
        EXPECT_EQ(icon.pixmap(QSize(size, size)).toImage().convertToFormat(image.format()), image)
            << size;
    }
    // 40 is not shipped, yet the icon still gives a pixmap and an actual size of 40 x 40.
    EXPECT_EQ(icon.pixmap(QSize(40, 40)).size(), QSize(40, 40));
    EXPECT_EQ(icon.actualSize(QSize(40, 40)), QSize(40, 40));
}

TEST(Icon, TheWindowsIconHoldsSevenSizesUpTo256) {
    QFile file(QStringLiteral(KESTOVA_SOURCE_DIR "/resources/icons/kestova-vps.ico"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An .ico starts with a 6-byte header, a reserved word, then the type at offset 2 (1 for
    // icons) and the image count at offset 4, followed by 16-byte directory entries.
    const QByteArray ico = file.readAll();
    ASSERT_GE(ico.size(), 6);
    EXPECT_EQ(qFromLittleEndian<quint16>(ico.constData() + 2), 1) << "type: icon";
    const int count = qFromLittleEndian<quint16>(ico.constData() + 4);
    ASSERT_EQ(count, 7);
    QList<int> sizes;
    for (int i = 0; i < count; ++i) {
        const char* entry = ico.constData() + 6 + 16 * i;
        // A width byte of 0 stands for 256 in the ICO format; bytes 8 and 12 of an entry give the
        // image's length and its offset in the file.
        const int width = uchar(entry[0]) == 0 ? 256 : uchar(entry[0]);
        const quint32 length = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        // The image must lie inside the file before it is cut out; each one is read as PNG and
        // must match its entry's width.
        ASSERT_LE(qsizetype(offset + length), ico.size());
        const QImage image = QImage::fromData(ico.mid(offset, length), "PNG");
        EXPECT_EQ(image.size(), QSize(width, width));
        sizes.append(width);
    }
    // Sizes in directory order: 512, shipped as PNG, is not part of the .ico.
    EXPECT_EQ(sizes, QList<int>({16, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace kestova::host

// The exit confirmation, the cannot-update notice and the about box.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "config/LocalSettings.h"
#include "controls/WebAddress.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/CannotUpdateNotice.h"
#include "dialogs/ExitConfirmDialog.h"
#include "kit/DialogKit.h"
#include "kit/ModalGuard.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra::gui {
namespace {

using kit::Child;

// Records URLs instead of opening them. The lambda from Opener captures this, so the OpenedUrls
// must outlive the dialog that uses it.
struct OpenedUrls {
    std::vector<QUrl> urls;
    UrlOpener Opener() {
        return [this](const QUrl& url) { urls.push_back(url); };
    }
};

class NoticeTest : public ::testing::Test {
protected:
    // Temporary folder used by the model-loading test.
    test::TempDir dir;
    ModalGuard guard;
};

TEST_F(NoticeTest, ExitConfirmationStoresIsTipsOnlyOnOk) {
    struct Case {
        bool ok;
        bool dontAsk;
        const char* stored;  // nullptr: GameSet.ini is not written
    };
    // OK stores IsTips as "0" when "don't ask" is ticked and "1" otherwise; Cancel writes nothing,
    // so GameSet.ini must not even exist.
    const Case cases[] = {
        {true, true, "0"},
        {true, false, "1"},
        {false, true, nullptr},
        {false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ok " << c.ok << " dontAsk " << c.dontAsk);
        // A fresh folder per case lets the cancel cases check that the file is absent.
        test::TempDir folder;
        ExitConfirmDialog dialog(folder.Path());
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("退出"));
        auto* box = Child<QCheckBox>(dialog, "dontAskCheckBox");
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(box->text(), QStringLiteral("以后不再提示我"));
        if (c.dontAsk) {
            QTest::mouseClick(box, Qt::LeftButton);
        }
        QTest::mouseClick(Child<QPushButton>(dialog, c.ok ? "okButton" : "cancelButton"),
                          Qt::LeftButton);
        EXPECT_EQ(dialog.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
        const std::string gameSet = settings::GameSetPath(folder.Path());
        if (c.stored == nullptr) {
            EXPECT_FALSE(platform::FileExists(gameSet));
        } else {
            EXPECT_EQ(settings::ReadText(gameSet, {settings::kIsTips, "<none>", 8}), c.stored);
        }
    }
}

TEST_F(NoticeTest, CannotUpdateNoticeNamesTheGroupAndOpensOnlyItsWebPage) {
    OpenedUrls opened;
    // The model supplies the feedback address and the group number shown in the text.
    CannotUpdateNotice notice(
        {QStringLiteral("https://feedback.example/leave"), QStringLiteral("123456")},
        opened.Opener());
    notice.show();
    EXPECT_EQ(notice.windowTitle(), QStringLiteral("KaldraMorvik插件更新客户端"));
    EXPECT_TRUE(Child<QLabel>(notice, "noticeLabel")->text().contains(QStringLiteral("123456")));
    auto* link = Child<QLabel>(notice, "feedbackLinkLabel");
    EXPECT_TRUE(link->isEnabled());
    EXPECT_EQ(link->accessibleName(), QStringLiteral("点此进行留言"));
    // The link is activated with "#", yet the opener must receive the model's address, so the
    // signalled target is ignored.
    Q_EMIT link->linkActivated(QStringLiteral("#"));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl(QStringLiteral("https://feedback.example/leave")));
    EXPECT_TRUE(notice.isVisible()) << "the link does not end the notice";
    QTest::mouseClick(Child<QPushButton>(notice, "okButton"), Qt::LeftButton);
    EXPECT_FALSE(notice.isVisible());
}

TEST_F(NoticeTest, LinksRefuseAnythingButWebAddresses) {
    const char* refused[] = {
        "",        "file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/",
        "http://", "/usr/bin/xterm"};
    for (const char* address : refused) {
        SCOPED_TRACE(address);
        OpenedUrls opened;
        CannotUpdateNotice notice({QString::fromLatin1(address), {}}, opened.Opener());
        auto* link = Child<QLabel>(notice, "feedbackLinkLabel");
        EXPECT_FALSE(link->isEnabled());
        Q_EMIT link->linkActivated(QString::fromLatin1(address));
        EXPECT_TRUE(opened.urls.empty());
        // With an empty model the text carries no group-number wording.
        EXPECT_FALSE(CannotUpdateText({}).contains(QStringLiteral("群号")));
    }
    // The scheme check ignores case, so an upper-case HTTP address is accepted.
    EXPECT_FALSE(CheckedWebAddress(QStringLiteral("HTTP://Example.org/x")).isEmpty());
}

TEST_F(NoticeTest, CannotUpdateModelComesFromTheInstallationSettings) {
    // The file uses CRLF line ends; FeedbackUrl and SupportGroup come from the [Install] section.
    dir.WriteFile("InstallSet.ini",
                  "[Install]\r\nFeedbackUrl=http://127.0.0.1/feedback\r\nSupportGroup=778899\r\n");
    const CannotUpdateModel model = LoadCannotUpdateModel(dir.Path());
    EXPECT_EQ(model.feedbackUrl, QStringLiteral("http://127.0.0.1/feedback"));
    EXPECT_EQ(model.supportGroup, QStringLiteral("778899"));
}

// Enter answers these boxes: the focus starts on their OK.
TEST_F(NoticeTest, FocusStartsOnOk) {
    test::TempDir folder;
    ExitConfirmDialog exit(folder.Path());
    // Empty openers suffice because this test never activates a link.
    CannotUpdateNotice notice({QStringLiteral("https://feedback.example/"), {}}, {});
    AboutDialog about({QStringLiteral("http://plugins.example/")}, {});
    for (QDialog* dialog : std::initializer_list<QDialog*>{&exit, &notice, &about}) {
        dialog->show();
        EXPECT_EQ(dialog->focusWidget(), Child<QPushButton>(*dialog, "okButton"))
            << dialog->windowTitle().toStdString();
    }
}

TEST_F(NoticeTest, AboutBoxShowsTheVersionAndTheHomePage) {
    OpenedUrls opened;
    AboutDialog about({QStringLiteral("http://plugins.example/")}, opened.Opener());
    about.show();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 KaldraMorvik插件更新客户端"));
    EXPECT_EQ(Child<QLabel>(about, "versionLabel")->text(),
              QStringLiteral("KaldraMorvik插件更新客户端1.1.3253版"));
    // An empty link target still opens the configured home page.
    Q_EMIT Child<QLabel>(about, "homeLinkLabel")->linkActivated(QString());
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0].host(), QStringLiteral("plugins.example"));
    // Return closes the box because focus starts on OK.
    QTest::keyClick(&about, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace kaldra::gui

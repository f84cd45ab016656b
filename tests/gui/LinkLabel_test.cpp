/*
 * Checks that LinkLabel opens only http and https addresses, through an opener swapped in to
 * record URLs. SetLink takes a caption and an address. An accepted address is normalised, shown as
 * the tooltip and given a pointing cursor, while any other leaves Address empty and Open false.
 * The caption is shown as plain text, the link opens from a click or from Tab then Return, and
 * each SetLink repoints the same label.
 */
#include "controls/LinkLabel.h"

#include <gtest/gtest.h>

#include <QTest>
#include <vector>

namespace kaldra::gui {
namespace {

// A label shown at its natural size with an opener that records instead of
// starting a browser.
class LinkLabelTest : public ::testing::Test {
protected:
    // adjustSize gives the label its natural size, so a click four pixels in at half height lands
    // on the caption.
    void Show(const QString& caption, const QString& address) {
        label.SetLink(caption, address);
        label.SetOpener([this](const QUrl& url) { opened.push_back(url); });
        label.adjustSize();
        label.show();
    }
    void ClickCaption() {
        QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(4, label.height() / 2));
    }
    LinkLabel label;
    std::vector<QUrl> opened;
};

TEST_F(LinkLabelTest, OpensOnlyWebAddresses) {
    const struct {
        const char* address;
        const char* opens;  // nullptr: nothing reaches the browser
    } cases[] = {
        {"http://bbs.example.com/", "http://bbs.example.com/"},
        {"https://www.example.com/plug/index.html?from=client",
         "https://www.example.com/plug/index.html?from=client"},
        {"HTTP://WWW.EXAMPLE.COM/", "http://www.example.com/"},
        {"  http://www.example.com/  ", "http://www.example.com/"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://ftp.example.com/", nullptr},
        {"mailto:someone@example.com", nullptr},
        {"data:text/html,<b>x</b>", nullptr},
        {"www.example.com", nullptr},
        {"/usr/bin/xterm", nullptr},
        {"http://", nullptr},
        {"", nullptr},
    };
    // One label serves every case: opened is cleared and Show repoints the label, so an earlier
    // accepted address must not linger.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        opened.clear();
        Show(QStringLiteral("官方网站"), QString::fromUtf8(c.address));
        ClickCaption();
        // Upper-case scheme and host are lowered and surrounding spaces trimmed. A bare host with
        // no scheme, a scheme with no host and each non-web scheme listed open nothing.
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(c.opens)));
            EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
            EXPECT_TRUE(label.Open());
        } else {
            EXPECT_TRUE(opened.empty());
            // Open on a refused address returns false without calling the opener.
            EXPECT_FALSE(label.Open());
            EXPECT_TRUE(opened.empty());
            EXPECT_TRUE(label.Address().isEmpty());
            EXPECT_NE(label.cursor().shape(), Qt::PointingHandCursor);
        }
    }
}

TEST_F(LinkLabelTest, ShowsTheCaptionAsTextNeverAsMarkup) {
    const QString caption = QStringLiteral("<img src=\"http://tracker.example.com/x.png\">论坛");
    // The address holds a quote followed by a file link. The label's text must not carry it, and
    // the click still goes to the http host.
    const QString address =
        QStringLiteral("http://bbs.example.com/\"><a href=\"file:///etc/passwd");
    Show(caption, address);
    EXPECT_FALSE(label.text().contains(QStringLiteral("<img")));
    EXPECT_FALSE(label.text().contains(QStringLiteral("passwd")));
    EXPECT_EQ(label.accessibleName(), caption);
    EXPECT_EQ(label.Caption(), caption);
    ClickCaption();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("http"));
    EXPECT_EQ(opened[0].host(), QStringLiteral("bbs.example.com"));
}

TEST_F(LinkLabelTest, OpensFromTheKeyboard) {
    Show(QStringLiteral("论坛地址"), QStringLiteral("https://bbs.example.com/"));
    label.activateWindow();
    // Keys reach the label only once its window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&label));
    label.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&label, Qt::Key_Tab);  // onto the link
    QTest::keyClick(&label, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://bbs.example.com/")));
}

TEST_F(LinkLabelTest, TellsWhereItGoesAndCanBeRepointed) {
    Show(QStringLiteral("http://www.example.com/"), QStringLiteral("http://www.example.com/"));
    EXPECT_EQ(label.toolTip(), QStringLiteral("http://www.example.com/"));
    EXPECT_EQ(label.accessibleName(), QStringLiteral("http://www.example.com/"));

    // Repointing to a file address clears the tooltip and stops the click from opening anything.
    // Repointing back to https opens again.
    Show(QStringLiteral("论坛地址"), QStringLiteral("file:///tmp/x"));
    EXPECT_TRUE(label.toolTip().isEmpty());
    ClickCaption();
    EXPECT_TRUE(opened.empty());

    Show(QStringLiteral("论坛地址"), QStringLiteral("https://bbs.example.com/"));
    ClickCaption();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://bbs.example.com/")));
}

}  // namespace
}  // namespace kaldra::gui

/*
 * Builds the About dialog. A version line, the maker line and a home page link sit beside the
 * icon, with an OK button on the right, in a layout of fixed size. RunAboutDialog builds the
 * dialog with the desktop browser as the link opener and shows it modally.
 */
#include "dialogs/AboutDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/ClientBuild.h"

namespace kaldra::gui {

QString AboutVersionText() {
    // The build number is appended after "1.1."; a build of "42" reads as 1.1.42.
    return QStringLiteral("KaldraMorvik插件更新客户端1.1.%1版")
        .arg(QString::fromUtf8(kClientBuild));
}

AboutDialog::AboutDialog(const AboutModel& model, UrlOpener opener, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("关于 ") + QString::fromUtf8(kClientTitle));

    auto* version = new QLabel(AboutVersionText(), this);
    version->setObjectName(QStringLiteral("versionLabel"));
    auto* maker = new QLabel(QStringLiteral("版权所有 (C) Kaldra Morvik 插件团队"), this);
    maker->setObjectName(QStringLiteral("makerLabel"));
    auto* home = MakeLinkLabel(this, QStringLiteral("插件首页"), model.homeUrl, std::move(opener),
                               QStringLiteral("homeLinkLabel"));

    auto* buttons = MakeOkCancelButtons(this, /*okOnly=*/true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(maker);
    texts->addWidget(home);
    auto* top = new QHBoxLayout;
    top->addWidget(MakeIconLabel(this), 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    top->addSpacing(12);
    top->addWidget(buttons, 0, Qt::AlignTop);
    top->setSpacing(12);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // SetFixedSize fixes the dialog at its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void RunAboutDialog(QWidget* parent, const QString& homeUrl) {
    AboutDialog dialog({homeUrl}, DefaultUrlOpener(), parent);
    // exec blocks until the dialog is closed. The dialog lives on the stack and is destroyed when
    // this function returns.
    dialog.exec();
}

}  // namespace kaldra::gui

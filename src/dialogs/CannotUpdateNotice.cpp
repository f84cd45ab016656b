/*
 * Builds the modal notice shown when the client cannot update. The installation settings give a
 * feedback address and a support group number, and CannotUpdateText turns the number into the
 * message. The dialog pairs that message with the client icon, a feedback link and a lone OK
 * button.
 */
#include "dialogs/CannotUpdateNotice.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/ClientBuild.h"
#include "config/InstallSettings.h"

namespace kaldra::gui {

CannotUpdateModel LoadCannotUpdateModel(const std::string& programFolder) {
    // The braces fill feedbackUrl then supportGroup, in the struct's order.
    return {
        QString::fromStdString(install::ReadInstallSetting(programFolder, install::kFeedbackUrl)),
        QString::fromStdString(install::ReadInstallSetting(programFolder, install::kSupportGroup))};
}

QString CannotUpdateText(const QString& supportGroup) {
    // Trimmed first, so a value of only spaces counts as none: "  " gives the shorter message,
    // while " 12345 " puts 12345 in place of %1.
    const QString group = supportGroup.trimmed();
    if (group.isEmpty()) {
        return QStringLiteral(
            "KaldraMorvik插件更新客户端无法正常更新，即将关闭。请到客服交流群反映问题，或者给我们留"
            "言。");
    }
    return QStringLiteral(
               "KaldraMorvik插件更新客户端无法正常更新，即将关闭。请到客服交流群（群号：%1）"
               "反映问题，或者给我们留言。")
        .arg(group);
}

CannotUpdateNotice::CannotUpdateNotice(const CannotUpdateModel& model, UrlOpener opener,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("cannotUpdateNotice"));
    setWindowTitle(QString::fromUtf8(kClientTitle));

    auto* text = new QLabel(CannotUpdateText(model.supportGroup), this);
    text->setObjectName(QStringLiteral("noticeLabel"));
    text->setWordWrap(true);
    text->setFixedWidth(300);
    auto* link = MakeLinkLabel(this, QStringLiteral("点此进行留言"), model.feedbackUrl,
                               std::move(opener), QStringLiteral("feedbackLinkLabel"));

    // OK only; MakeLinkLabel above already greys the link when LinkLabel's Address() comes back
    // empty.
    auto* buttons = MakeOkCancelButtons(this, /*okOnly=*/true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(text);
    texts->addWidget(link);
    auto* top = new QHBoxLayout;
    top->addWidget(MakeIconLabel(this), 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    top->setSpacing(12);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void RunCannotUpdateNotice(QWidget* parent, const std::string& programFolder) {
    CannotUpdateNotice notice(LoadCannotUpdateModel(programFolder), DefaultUrlOpener(), parent);
    // The result of exec is dropped: OK and closing the notice both just return to the caller.
    notice.exec();
}

}  // namespace kaldra::gui

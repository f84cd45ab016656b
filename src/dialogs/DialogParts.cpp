#include "dialogs/DialogParts.h"

#include <QFrame>
#include <QIcon>

#include "app/Pictures.h"

namespace kaldra::gui {

QLabel* MakeIconLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("iconLabel"));
    label->setPixmap(QIcon(pictures::kAppIcon).pixmap(32, 32));
    label->setFixedSize(32, 32);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setAccessibleName(QStringLiteral("KaldraMorvik"));
    return label;
}

QFrame* MakeSeparatorLine(QWidget* parent, const QString& objectName) {
    auto* line = new QFrame(parent);
    line->setObjectName(objectName);
    line->setFrameShape(QFrame::HLine);
    // A sunken line one pixel high draws nothing; a plain one in the mid tone
    // shows.
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(1);
    line->setAccessibleName(QStringLiteral("separator"));
    return line;
}

LinkLabel* MakeLinkLabel(QWidget* parent, const QString& text, const QString& address,
                         UrlOpener opener, const QString& objectName) {
    auto* label = new LinkLabel(text, address, parent);
    label->setObjectName(objectName);
    label->SetOpener(std::move(opener));
    // A link that can go nowhere is shown greyed.
    label->setEnabled(!label->Address().isEmpty());
    return label;
}

}  // namespace kaldra::gui

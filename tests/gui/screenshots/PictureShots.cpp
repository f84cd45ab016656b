// A contact sheet of every picture at 1x on a neutral gray, for judging the
// pictures together: the icons at the sizes the desktop asks for, the splash,
// the reduced-mode picture on the form's white, the wizard icon on its white
// header band, and the toolbar in its normal, active and disabled looks.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "Shots.h"
#include "controls/PictureButton.h"
#include "controls/Pictures.h"

namespace kaldra::gui::shots {
namespace {

// Draws an SVG at a fixed logical size straight onto the widget, so a 2x
// screen gets it sharp from the vectors rather than scaled up.
class PictureView : public QWidget {
public:
    PictureView(const QString& path, QSize size, const QColor& background, QWidget* parent)
        : QWidget(parent), m_renderer(path), m_background(background) {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (m_background.isValid()) {
            painter.fillRect(rect(), m_background);
        }
        m_renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size())));
    }

private:
    QSvgRenderer m_renderer;
    QColor m_background;
};

QWidget* Captioned(QWidget* picture, const QString& caption, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    picture->setParent(box);
    layout->addWidget(picture, 0, Qt::AlignHCenter | Qt::AlignBottom);
    auto* label = new QLabel(caption, box);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    return box;
}

QWidget* Row(QWidget* parent, const QList<QWidget*>& items) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    for (QWidget* item : items) {
        item->setParent(row);
        layout->addWidget(item, 0, Qt::AlignBottom);
    }
    layout->addStretch();
    return row;
}

std::unique_ptr<QWidget> MakeSheet() {
    auto sheet = std::make_unique<QWidget>();
    sheet->setObjectName(QStringLiteral("picturesSheetWidget"));
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, QColor(0x9a, 0x9a, 0x9a));
    sheet->setPalette(palette);
    auto* layout = new QVBoxLayout(sheet.get());
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    QWidget* s = sheet.get();
    const QColor none;
    const QColor white(Qt::white);

    QList<QWidget*> icons;
    for (const int side : {16, 24, 32, 48, 64, 256}) {
        icons << Captioned(new PictureView(pictures::kAppIcon, {side, side}, none, nullptr),
                           QStringLiteral("app-icon %1").arg(side), s);
    }
    for (const int side : {16, 22, 32}) {
        icons << Captioned(new PictureView(pictures::kTrayIcon, {side, side}, none, nullptr),
                           QStringLiteral("tray-icon %1").arg(side), s);
    }
    auto* band = new QWidget(nullptr);
    band->setFixedSize(140, 60);
    band->setAutoFillBackground(true);
    QPalette bandPalette = band->palette();
    bandPalette.setColor(QPalette::Window, white);
    band->setPalette(bandPalette);
    (new PictureView(pictures::kWizardIcon, {48, 48}, none, band))->move(band->width() - 54, 6);
    icons << Captioned(band, QStringLiteral("wizard-icon"), s);
    layout->addWidget(Row(s, icons));

    layout->addWidget(
        Row(s, {Captioned(new PictureView(pictures::kSplash, {500, 308}, none, nullptr),
                          QStringLiteral("splash"), s),
                Captioned(new PictureView(pictures::kReducedMode, {572, 263}, white, nullptr),
                          QStringLiteral("reduced-mode"), s)}));

    const struct {
        const char* caption;
        int look;  // 0 normal, 1 active, 2 disabled
    } rows[] = {{"normal", 0}, {"active", 1}, {"disabled", 2}};
    // Spaced as on the main form: 57 wide, 5 apart.
    for (const auto& r : rows) {
        QList<QWidget*> buttons;
        for (const QString& name : pictures::ToolbarNames()) {
            auto* button = new PictureButton(pictures::ToolbarPicture(name, false),
                                             pictures::ToolbarPicture(name, true), name, nullptr);
            button->setDown(r.look == 1);
            button->setEnabled(r.look != 2);
            buttons << button;
        }
        auto* label = new QLabel(QString::fromUtf8(r.caption), s);
        label->setFixedSize(60, 57);
        buttons.prepend(label);
        QWidget* row = Row(s, buttons);
        row->layout()->setSpacing(5);
        layout->addWidget(row);
    }
    return sheet;
}

}  // namespace

void AddPictureShots(ShotList& shots) {
    shots.push_back({"pictures-sheet", MakeSheet, {}});
}

}  // namespace kaldra::gui::shots

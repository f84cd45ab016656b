/*
 * Draws a fixed square button purely from SVG pictures. The look is chosen from the enabled state,
 * hover and press. Enter and leave events keep m_hovered current and request a repaint. paintEvent
 * asks Picture for the current look at the widget's device pixel ratio. Picture renders each look
 * on first use and caches it until the ratio changes. A focus frame is drawn on top while the
 * button has focus.
 */
#include "controls/PictureButton.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QSvgRenderer>

namespace kaldra::gui {
namespace {

QImage Render(const QString& path, qreal ratio) {
    QSvgRenderer renderer(path);
    // A picture that cannot be loaded gives a null image. Its cache slot stays null, so later
    // paints try to render it again.
    if (!renderer.isValid()) {
        return {};
    }
    // Size in device pixels: at ratio 1.5, 57 × 1.5 = 85.5 rounds to 86. setDevicePixelRatio then
    // makes the image paint as 57 logical pixels.
    const int side = qRound(PictureButton::kSize * ratio);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // The fill gives every pixel the SVG leaves unpainted a transparent value.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

// Gray and washed out towards white, so a disabled button reads as such on
// the light toolbar while its shape stays recognisable.
QImage Grayed(const QImage& normal) {
    // Converting to straight ARGB lets qGray and qAlpha work on unpremultiplied colour, so
    // half-transparent edges are not darkened.
    QImage image = normal.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Maps gray 0..255 onto 110..255: black becomes 110, white stays 255, and 128 becomes
            // 110 + 72 = 182.
            const int gray = 110 + qGray(line[x]) * 145 / 255;
            line[x] = qRgba(gray, gray, gray, qAlpha(line[x]));
        }
    }
    return image;
}

}  // namespace

PictureButton::PictureButton(const QString& normalPicture, const QString& activePicture,
                             const QString& function, QWidget* parent)
    : QAbstractButton(parent),
      m_normalPicture(normalPicture),
      m_activePicture(activePicture),
      m_function(function) {
    setFixedSize(kSize, kSize);
    setToolTip(function);
    setAccessibleName(function);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

PictureButton::Look PictureButton::CurrentLook() const {
    if (!isEnabled()) {
        return Look::Disabled;
    }
    // While the button is pressed it stays Active, even after the pointer has left it.
    return m_hovered || isDown() ? Look::Active : Look::Normal;
}

QPixmap PictureButton::Picture(Look look, qreal devicePixelRatio) const {
    // A new ratio, for example after moving to another screen, drops all three cached looks.
    if (devicePixelRatio != m_cacheRatio) {
        m_cache = {};
        m_cacheRatio = devicePixelRatio;
    }
    // The enum order Normal, Active, Disabled indexes the three-slot cache as 0, 1 and 2.
    QPixmap& cached = m_cache[static_cast<size_t>(look)];
    if (cached.isNull()) {
        switch (look) {
            case Look::Normal:
                cached = QPixmap::fromImage(Render(m_normalPicture, devicePixelRatio));
                break;
            case Look::Active:
                cached = QPixmap::fromImage(Render(m_activePicture, devicePixelRatio));
                break;
            case Look::Disabled:
                // The disabled look has no file of its own. It is derived from the normal picture.
                if (const QImage normal = Render(m_normalPicture, devicePixelRatio);
                    !normal.isNull()) {
                    cached = QPixmap::fromImage(Grayed(normal));
                }
                break;
        }
    }
    return cached;
}

QSize PictureButton::sizeHint() const {
    return {kSize, kSize};
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap picture = Picture(CurrentLook(), devicePixelRatioF());
    if (!picture.isNull()) {
        painter.drawPixmap(0, 0, picture);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The frame is inset 4 pixels on each side, so it sits inside the picture's edge.
        focus.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void PictureButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace kaldra::gui

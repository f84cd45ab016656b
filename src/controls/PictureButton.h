#pragma once
// A toolbar button drawn only from its picture: the normal picture, the
// active one under the mouse or while pressed, and a gray rendition of the
// normal one when disabled. Its function text ("登录", "插件选择"...) is the
// tooltip and the accessible name, since the picture says nothing to a
// screen reader.

#include <QAbstractButton>
#include <QPixmap>
#include <QString>
#include <array>

namespace kaldra::gui {

class PictureButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSize = 57;

    enum class Look { Normal, Active, Disabled };

    // normalPicture, activePicture: SVG files (the toolbar pictures'
    // resource paths), drawn at 57 x 57.
    PictureButton(const QString& normalPicture, const QString& activePicture,
                  const QString& function, QWidget* parent = nullptr);

    QString Function() const { return m_function; }

    // What the button shows now.
    Look CurrentLook() const;

    // The picture for a look at a device pixel ratio, as paintEvent draws it;
    // null when the picture cannot be loaded.
    QPixmap Picture(Look look, qreal devicePixelRatio) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_normalPicture;
    QString m_activePicture;
    QString m_function;
    bool m_hovered = false;
    // Rendered once per look at the current device pixel ratio.
    mutable std::array<QPixmap, 3> m_cache;
    mutable qreal m_cacheRatio = 0;
};

}  // namespace kaldra::gui

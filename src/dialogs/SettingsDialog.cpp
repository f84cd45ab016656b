/*
 * Edits the stored settings on four tabs. Each Build...Page method fills its controls from the
 * SettingsChoices copy taken at construction. Model starts from that copy and overwrites each
 * field with what the controls show. It keeps the loaded value where a control has nothing to
 * report, such as an unchecked radio group or an untouched path box. keyPressEvent stops Enter
 * from closing the dialog, and stops Escape from closing it while the security tab is current.
 */
#include "dialogs/SettingsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"
#include "dialogs/GameLocationControls.h"

#include "dialogs/UpdateOptionControls.h"

namespace kaldra::gui {
namespace {

constexpr int kWidth = 470;
constexpr int kHeight = 430;
// Index of the security tab, the third tab added in the constructor; changing the tab order means
// changing this value.
constexpr int kScannerTab = 2;

QString Text(const char* utf8) {
    // The page texts are UTF-8 literals, so they are decoded as UTF-8 and not with the local code
    // page.
    return QString::fromUtf8(utf8);
}

QWidget* WhitePage(const char* name) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::white);
    page->setPalette(palette);
    // Without auto-fill, the white Window colour is not painted behind the page.
    page->setAutoFillBackground(true);
    return page;
}

QLabel* WrappedLabel(const char* text, const char* name, QWidget* parent) {
    auto* label = new QLabel(Text(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

QCheckBox* CheckBox(const char* text, const char* name, int value, QWidget* parent) {
    auto* box = new QCheckBox(Text(text), parent);
    box->setObjectName(QString::fromLatin1(name));
    // Stored flags are ints; any non-zero value checks the box.
    box->setChecked(value != 0);
    return box;
}

QRadioButton* Radio(const char* text, const char* name, QButtonGroup* group, int id,
                    QWidget* parent) {
    auto* radio = new QRadioButton(Text(text), parent);
    radio->setObjectName(QString::fromLatin1(name));
    // The id given here is the value Model later reads back through checkedId.
    group->addButton(radio, id);
    return radio;
}

void CheckRadio(QButtonGroup* group, int id) {
    // An id with no button, such as a stored value out of range, leaves the group unchecked and
    // does not fail.
    if (QAbstractButton* button = group->button(id)) {
        button->setChecked(true);
    }
}

int FlagOf(const QCheckBox* box) {
    // Converts back to the stored 1/0 form.
    return box->isChecked() ? 1 : 0;
}

}  // namespace

SettingsDialog::SettingsDialog(const SettingsChoices& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(Text("设置"));
    // The dialog is a fixed 470×430; the tab widget takes all the height the button row leaves.
    setFixedSize(kWidth, kHeight);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("settingsTabWidget"));
    m_tabs->addTab(BuildLocationPage(), Text("Kaldra位置"));
    m_tabs->addTab(BuildUpdatePage(), Text("更新选项"));
    m_tabs->addTab(BuildScannerPage(), Text("安全设置"));
    m_tabs->addTab(BuildMiscPage(), Text("杂项"));
    m_tabs->setCurrentIndex(0);

    // Enter inside a page does nothing.
    QHBoxLayout* buttons = MakeQuietOkCancelRow(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);

    // Focus starts on the location page, which is the tab shown first.
    m_location->FocusFirst();
}

QWidget* SettingsDialog::BuildLocationPage() {
    QWidget* page = WhitePage("locationPage");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(
        WrappedLabel("你可以使用下面的选项来指定Kaldra的所在位置。", "locationIntroLabel", page));
    auto* group = new QGroupBox(Text("Kaldra位置"), page);
    group->setObjectName(QStringLiteral("locationGroupBox"));
    auto* groupLayout = new QVBoxLayout(group);
    m_location = new GameLocationControls(group);
    groupLayout->addWidget(m_location);
    layout->addWidget(group);
    layout->addStretch(1);

    m_location->SetPathType(m_model.pathType);
    // The loaded text is kept so Model can tell whether the user edited it.
    m_loadedPathText = QString::fromStdString(m_model.pathText);
    m_location->SetPathText(m_loadedPathText);
    // Only the client-folder choice locks the path; the location is not
    // checked here.
    m_location->SetPathEditable(m_model.pathType != 0);
    // Radio clicks switch editability afterwards: the client-folder choice locks the path box, and
    // the manual choice unlocks it.
    connect(m_location, &GameLocationControls::clientFolderClicked, this,
            [this] { m_location->SetPathEditable(false); });
    connect(m_location, &GameLocationControls::manualFolderClicked, this,
            [this] { m_location->SetPathEditable(true); });
    return page;
}

QWidget* SettingsDialog::BuildUpdatePage() {
    QWidget* page = WhitePage("updatePage");
    auto* layout = new QVBoxLayout(page);

    auto* options = new QGroupBox(Text("选项"), page);
    options->setObjectName(QStringLiteral("optionsGroupBox"));
    auto* optionsLayout = new QVBoxLayout(options);
    // "每天更新一次" stands on its own here, unlike in the wizard.
    m_updateOptions = new UpdateOptionControls(
        {m_model.autoUpdate != 0, m_model.everyDay != 0, m_model.autoRun != 0}, false, options);
    optionsLayout->addWidget(m_updateOptions);
    layout->addWidget(options);

    auto* servers = new QGroupBox(Text("更新服务器"), page);
    servers->setObjectName(QStringLiteral("serverGroupBox"));
    auto* serversLayout = new QHBoxLayout(servers);
    m_server = new QButtonGroup(this);
    // The ids 0 and 1 are what Model writes back as model.server.
    serversLayout->addWidget(Radio("电信服务器", "telecomRadioButton", m_server, 0, servers));
    serversLayout->addWidget(Radio("网通服务器", "netcomRadioButton", m_server, 1, servers));
    serversLayout->addStretch(1);
    CheckRadio(m_server, m_model.server);
    layout->addWidget(servers);

    auto* version = new QGroupBox(Text("更新版本"), page);
    version->setObjectName(QStringLiteral("versionGroupBox"));
    auto* versionLayout = new QHBoxLayout(version);
    QLabel* versionLabel =
        WrappedLabel("请选择对应的Kaldra客户端版本", "gameVersionLabel", version);
    // WrappedLabel turns wrapping on; it is turned off again so the label stays on one line beside
    // the combo box.
    versionLabel->setWordWrap(false);
    m_gameVersion = MakeGameVersionComboBox(Text("请选择对应的Kaldra客户端版本"), version);
    versionLabel->setBuddy(m_gameVersion);
    versionLayout->addWidget(versionLabel);
    versionLayout->addWidget(m_gameVersion);
    versionLayout->addStretch(1);
    layout->addWidget(version);

    // Below the described controls: the caps of the download rate.
    // One row without a frame, so the page keeps room for the described
    // controls.
    auto* rates = new QWidget(page);
    rates->setObjectName(QStringLiteral("rateWidget"));
    auto* ratesLayout = new QHBoxLayout(rates);
    ratesLayout->setContentsMargins(0, 0, 0, 0);
    // Builds one labelled spin box and returns the spin box. The name gives both object names; for
    // example, "maxRate" yields maxRateLabel and maxRateSpinBox.
    const auto rateBox = [&](const char* text, const char* accessible, const char* name,
                             int value) {
        // The std::string temporary lives until the end of the full expression, which is long
        // enough for WrappedLabel to copy the name through fromLatin1.
        QLabel* label = WrappedLabel(text, (std::string(name) + "Label").c_str(), rates);
        label->setWordWrap(false);
        auto* spin = new QSpinBox(rates);
        spin->setObjectName(QString::fromUtf8(name) + QStringLiteral("SpinBox"));
        spin->setAccessibleName(Text(accessible));
        // Accepts 0 to 1048576 KiB/s, stepping by 64.
        spin->setRange(0, 1024 * 1024);
        spin->setSingleStep(64);
        spin->setSuffix(QStringLiteral(" KiB/s"));
        // 0 is no cap.
        spin->setSpecialValueText(Text("不限"));
        // The value is set after the range, so a stored value above 1048576 or below 0 is clamped
        // by QSpinBox.
        spin->setValue(value);
        label->setBuddy(spin);
        ratesLayout->addWidget(label);
        ratesLayout->addWidget(spin);
        return spin;
    };
    m_maxRate = rateBox("下载限速：最高", "最高下载速度", "maxRate", m_model.maxRateKiB);
    ratesLayout->addSpacing(12);
    m_playingRate = rateBox("游戏运行时", "游戏运行时仍要更新的下载速度", "playingRate",
                            m_model.playingRateKiB);
    ratesLayout->addStretch(1);
    layout->addWidget(rates);
    layout->addStretch(1);
    return page;
}

QWidget* SettingsDialog::BuildScannerPage() {
    QWidget* page = WhitePage("scannerPage");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(WrappedLabel(
        "Morvik贝壳木马专杀提供了3秒快速查杀木马功能，该功能会在Kaldra插件更新客户端启动时快速查杀"
        "木马，保障用户的隐私和安全。",
        "fastCheckNoteLabel", page));
    m_fastCheck = CheckBox("启动Kaldra插件更新客户端时自动进行木马快速查杀", "fastCheckCheckBox",
                           m_model.fastCheck, page);
    layout->addWidget(m_fastCheck);
    layout->addSpacing(12);
    layout->addWidget(WrappedLabel(
        "为了完善我们的病毒数据库，更好的帮助用户查杀木马病毒，您可以开启自动上报未知文件功能，"
        "该功能不会对系统造成任何影响。",
        "autoUploadNoteLabel", page));
    m_autoUpload = CheckBox("自动上报未知文件", "autoUploadCheckBox", m_model.autoUpload, page);
    layout->addWidget(m_autoUpload);
    layout->addStretch(1);
    return page;
}

QWidget* SettingsDialog::BuildMiscPage() {
    QWidget* page = WhitePage("miscPage");
    auto* layout = new QVBoxLayout(page);
    auto* unknown = new QGroupBox(Text("对不明插件实行"), page);
    unknown->setObjectName(QStringLiteral("unknownPluginsGroupBox"));
    auto* unknownLayout = new QVBoxLayout(unknown);
    m_otherPlug = new QButtonGroup(this);
    // The ids 0, 1 and 2 of this group are what Model writes back as model.otherPlug.
    unknownLayout->addWidget(
        Radio("弹出提示框询问用户", "askRadioButton", m_otherPlug, 0, unknown));
    unknownLayout->addWidget(
        Radio("总是隔离不明插件", "isolateRadioButton", m_otherPlug, 1, unknown));
    unknownLayout->addWidget(Radio("总是保留不明插件", "keepRadioButton", m_otherPlug, 2, unknown));
    CheckRadio(m_otherPlug, m_model.otherPlug);
    layout->addWidget(unknown);

    auto* other = new QGroupBox(Text("其它"), page);
    other->setObjectName(QStringLiteral("otherGroupBox"));
    auto* otherLayout = new QVBoxLayout(other);
    // The exit-confirmation box reads and writes the isTips field.
    m_exitTips = CheckBox("退出时弹出确认对话框", "exitTipsCheckBox", m_model.isTips, other);
    otherLayout->addWidget(m_exitTips);
    layout->addWidget(other);
    layout->addStretch(1);
    return page;
}

SettingsChoices SettingsDialog::Model() const {
    SettingsChoices model = m_model;
    // A negative type is not stored; the loaded type stays.
    if (const int type = m_location->PathType(); type >= 0) {
        model.pathType = type;
    }
    // An untouched box keeps the stored bytes, even a cut that split a
    // character.
    if (m_location->PathText() != m_loadedPathText) {
        model.pathText = m_location->PathText().toStdString();
    }
    // The three option flags are always overwritten and converted back to 1/0.
    const UpdateOptionFlags flags = m_updateOptions->Flags();
    model.autoUpdate = flags.autoUpdate ? 1 : 0;
    model.everyDay = flags.everyDay ? 1 : 0;
    model.autoRun = flags.autoRun ? 1 : 0;
    // checkedId is -1 when nothing is checked, which happens when CheckRadio found no button for
    // the loaded value; that loaded value is kept.
    if (const int server = m_server->checkedId(); server >= 0) {
        model.server = server;
    }
    if (const int policy = m_otherPlug->checkedId(); policy >= 0) {
        model.otherPlug = policy;
    }
    model.isTips = FlagOf(m_exitTips);
    model.fastCheck = FlagOf(m_fastCheck);
    model.autoUpload = FlagOf(m_autoUpload);
    // The rates come straight from the spin boxes, so they are already within 0..1048576.
    model.maxRateKiB = m_maxRate->value();
    model.playingRateKiB = m_playingRate->value();
    return model;
}

void SettingsDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // The security page ignores Escape.
    if (key == Qt::Key_Escape && m_tabs->currentIndex() == kScannerTab) {
        event->accept();
        return;
    }
    // Other keys, and Escape on the other tabs, get QDialog's default handling, in which Escape
    // rejects the dialog.
    QDialog::keyPressEvent(event);
}

}  // namespace kaldra::gui

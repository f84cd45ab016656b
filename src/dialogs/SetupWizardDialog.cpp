/*
 * Walks the user through setup in six steps: Welcome, GameDirectory, GameVersion, UpdateOptions,
 * PluginChoice and Finish. The dialog is fixed-size, with hand-placed pages, header and buttons.
 * Every page is built once in the constructor from the WizardChoices copy. ShowStep shows the page
 * for m_step, fills the header and moves focus, while Next and Back choose the neighbouring step
 * and keep the buttons and window title in line. Next copies the location controls into the model
 * on each move and checks that the game location exists before leaving GameDirectory. The Welcome
 * page is reused for Finish with other texts and the desktop-shortcut box, and Model gathers all
 * the controls into the result.
 */
#include "dialogs/SetupWizardDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/Pictures.h"
#include "dialogs/GameLocationControls.h"
#include "dialogs/MessageBox.h"
#include "dialogs/PluginListPage.h"

#include "dialogs/UpdateOptionControls.h"

namespace kaldra::gui {
namespace {

// The wizard's client area; the frame around the pages follows from it.
constexpr int kWidth = 500;
// Geometry in pixels: the header is 60 high with its separator just below, pages start at 65, and
// the button row fills the bottom 44 pixels.
constexpr int kHeight = 380;
constexpr int kHeaderHeight = 60;
constexpr int kPageTop = 65;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kPageMargin = 22;

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The window title for every step between Welcome and Finish.
const char* const kMiddleTitle = "MorvikKaldra设置向导";

struct HeaderTexts {
    const char* title;
    const char* subtitle;
};

// Welcome and Finish get empty texts; ShowStep never puts them in the header, which the welcome
// page covers anyway.
HeaderTexts HeaderOf(SetupWizardDialog::Step step) {
    switch (step) {
        case SetupWizardDialog::GameDirectory:
            return {"Kaldra目录", "KaldraMorvik插件可以帮助您找到Kaldra目录，也可以手动设置目录"};
        case SetupWizardDialog::GameVersion:
            return {"选择插件版本", "根据您的游戏版本选择正确的插件版本"};
        case SetupWizardDialog::UpdateOptions:
            return {"更新插件", "选择您要更新的插件及更新方式"};
        case SetupWizardDialog::PluginChoice:
            return {"选择插件", "选择您要使用的插件"};
        default:
            return {"", ""};
    }
}

void PaintWhite(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    // Base is set white too, so input fields on a painted widget match the background.
    palette.setColor(QPalette::Base, Qt::white);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QLabel* WrappedLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

QFrame* Separator(int y, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Spans the full width, 2 pixels high, at the given y.
    line->setGeometry(0, y, kWidth, 2);
    return line;
}

}  // namespace

SetupWizardDialog::SetupWizardDialog(const WizardChoices& model,
                                     const std::vector<PluginInfo>& catalogue,
                                     const std::string& programFolder, QWidget* parent)
    : QDialog(parent), m_programFolder(programFolder), m_model(model) {
    setObjectName(QStringLiteral("setupWizardDialog"));
    setFixedSize(kWidth, kHeight);
    BuildFrame();

    m_welcomePage = BuildWelcomePage();
    m_gamePathPage = BuildGamePathPage();
    m_versionPage = BuildGameVersionPage();
    m_optionsPage = BuildUpdateOptionsPage();
    // The plugin page works on the model copy's plugin marks and reports them back through Marks.
    m_pluginPage =
        new PluginListPage(PluginListPage::Form::Wizard, catalogue, m_model.pluginMarks, this);
    // The page area runs from y=65 to y=335 (height 380−110=270), ending just above the bottom
    // separator at 336.
    const QRect pageArea(0, kPageTop, kWidth, kHeight - 110);
    for (QWidget* page :
         {m_gamePathPage, m_versionPage, m_optionsPage, static_cast<QWidget*>(m_pluginPage)}) {
        page->setGeometry(pageArea);
        page->hide();
    }
    // The plugin page's own margins are replaced so its sides line up with the other pages'
    // 22-pixel margins.
    m_pluginPage->layout()->setContentsMargins(kPageMargin, 8, kPageMargin, 4);
    // The welcome page runs from the top down to y=335 and covers the header; raise keeps it above
    // the header widget.
    m_welcomePage->setGeometry(0, 0, kWidth, kHeight - 45);
    m_welcomePage->raise();

    // Back, Next, Cancel in reading order after the pages.
    m_back = new QPushButton(Text("上一步"), this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_next = new QPushButton(Text("下一步"), this);
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_cancel = new QPushButton(Text("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // 380−44+(44−26)/2 = 345, which centres the 26-pixel buttons in the 44-pixel bottom row.
    const int buttonTop = kHeight - 44 + (44 - kButtonHeight) / 2;
    // Back at x=238 and Next at x=318 touch; Cancel at x=408 ends 12 pixels from the right edge.
    m_back->setGeometry(kWidth - 3 * kButtonWidth - 22, buttonTop, kButtonWidth, kButtonHeight);
    m_next->setGeometry(kWidth - 2 * kButtonWidth - 22, buttonTop, kButtonWidth, kButtonHeight);
    m_cancel->setGeometry(kWidth - kButtonWidth - 12, buttonTop, kButtonWidth, kButtonHeight);
    for (QPushButton* button : {m_back, m_next, m_cancel}) {
        // Enter does nothing inside the pages; only clicks move the wizard.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Nothing comes before Welcome; Back is enabled when Next leaves Welcome.
    m_back->setEnabled(false);
    connect(m_back, &QPushButton::clicked, this, &SetupWizardDialog::Back);
    connect(m_next, &QPushButton::clicked, this, &SetupWizardDialog::Next);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Welcome is shown before the title is set, because ShowStep sets no title itself.
    ShowStep(Welcome);
    setWindowTitle(Text("欢迎"));
}

void SetupWizardDialog::BuildFrame() {
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("headerWidget"));
    m_header->setGeometry(0, 0, kWidth, kHeaderHeight);
    PaintWhite(m_header);
    m_headerTitle = new QLabel(m_header);
    m_headerTitle->setObjectName(QStringLiteral("headerTitleLabel"));
    QFont bold = m_headerTitle->font();
    bold.setWeight(QFont::Bold);
    m_headerTitle->setFont(bold);
    // The title sits left of the 48-pixel icon at x=440; the subtitle below it is indented
    // further.
    m_headerTitle->setGeometry(16, 9, kWidth - 90, 20);
    m_headerSubtitle = WrappedLabel(QString(), "headerSubtitleLabel", m_header);
    m_headerSubtitle->setGeometry(30, 29, kWidth - 104, 30);
    m_headerSubtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* icon = new QLabel(m_header);
    icon->setObjectName(QStringLiteral("headerIconLabel"));
    icon->setAccessibleName(Text("设置向导"));
    icon->setPixmap(QIcon(pictures::kWizardIcon).pixmap(48, 48));
    icon->setGeometry(kWidth - 60, 6, 48, 48);
    // The upper line sits just below the header; the lower one is at 336, the top of the button
    // row.
    Separator(kHeaderHeight, this);
    Separator(kHeight - 44, this);
}

QWidget* SetupWizardDialog::BuildWelcomePage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("welcomePage"));
    PaintWhite(page);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(kPageMargin, 24, kPageMargin, 12);
    layout->setSpacing(18);
    auto* picture = new QLabel(page);
    picture->setObjectName(QStringLiteral("welcomePictureLabel"));
    picture->setAccessibleName(Text("设置向导"));
    picture->setPixmap(QIcon(pictures::kWizardIcon).pixmap(72, 72));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(picture);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(12);
    m_welcomeTitle = WrappedLabel(QString(), "welcomeTitleLabel", page);
    QFont big = m_welcomeTitle->font();
    big.setWeight(QFont::Bold);
    // A character cell 22 pixels high.
    big.setPixelSize(19);
    m_welcomeTitle->setFont(big);
    m_welcomeSubtitle = WrappedLabel(QString(), "welcomeSubtitleLabel", page);
    m_welcomeDescription = WrappedLabel(
        Text("本插件只使用Kaldra运营商向第三方开放的游戏用户界面接口，其全部功能均已得到运营商对"
             "当前游戏版本的认可，可以放心使用。"),
        "welcomeDescriptionLabel", page);
    m_desktopShortcut = new QCheckBox(Text("添加桌面快捷方式"), page);
    m_desktopShortcut->setObjectName(QStringLiteral("desktopShortcutCheckBox"));
    m_desktopShortcut->setChecked(m_model.desktopShortcut);
    // Hidden until the Finish step, where SetWelcomeTexts shows it.
    m_desktopShortcut->hide();
    m_continueLine = WrappedLabel(QString(), "continueLabel", page);
    texts->addWidget(m_welcomeTitle);
    texts->addWidget(m_welcomeSubtitle);
    texts->addWidget(m_welcomeDescription);
    texts->addStretch(1);
    texts->addWidget(m_desktopShortcut);
    texts->addWidget(m_continueLine);
    layout->addLayout(texts, 1);
    // The first call fills the welcome texts and marks them as shown once.
    SetWelcomeTexts(false);
    return page;
}

QWidget* SetupWizardDialog::BuildGamePathPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("gamePathPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargin, 12, kPageMargin, 8);
    m_location = new GameLocationControls(page);
    m_location->SetPathType(m_model.pathType);
    m_location->SetPathText(QString::fromStdString(m_model.pathText));
    // Only path type 1 starts with an editable path here, while the settings dialog unlocks every
    // type but 0.
    m_location->SetPathEditable(m_model.pathType == 1);
    // Holds the last path taken into the model; it decides whether the manual choice may leave
    // Next enabled.
    m_storedPathText = QString::fromStdString(m_model.pathText);
    layout->addWidget(m_location);
    layout->addStretch(1);

    connect(m_location, &GameLocationControls::clientFolderClicked, this, [this] {
        // The client-folder choice needs no typed path, so Next is allowed again.
        m_next->setEnabled(true);
        m_location->SetPathEditable(false);
    });
    connect(m_location, &GameLocationControls::manualFolderClicked, this, [this] {
        m_location->SetPathEditable(true);
        // With no path taken yet, Next stays off until a launcher is chosen. An empty box with a
        // stored path still allows Next and leaves the check to Next.
        if (m_storedPathText.isEmpty()) {
            m_next->setEnabled(false);
        }
    });
    connect(m_location, &GameLocationControls::launcherChosen, this,
            [this] { m_next->setEnabled(true); });
    return page;
}

QWidget* SetupWizardDialog::BuildGameVersionPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("gameVersionPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargin, 12, kPageMargin, 8);
    layout->addWidget(WrappedLabel(
        Text("插件的更新是基于你的游戏客户端版本的，不同的游戏客户端可能对应不同的插件版本的。"
             "请根据你的游戏版本选择适当的插件版本。"),
        "gameVersionNoteLabel", page));
    auto* group = new QGroupBox(Text("游戏版本选择"), page);
    group->setObjectName(QStringLiteral("gameVersionGroupBox"));
    auto* groupLayout = new QHBoxLayout(group);
    m_gameVersion = MakeGameVersionComboBox(Text("游戏版本选择"), group);
    groupLayout->addWidget(m_gameVersion);
    groupLayout->addStretch(1);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

QWidget* SetupWizardDialog::BuildUpdateOptionsPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("updateOptionsPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargin, 12, kPageMargin, 8);
    // "Once a day" only means something with automatic updates.
    m_updateOptions = new UpdateOptionControls(
        {m_model.autoUpdate, m_model.everyDay, m_model.autoRun}, true, page);
    // The wizard form passes true, unlike the settings page, so "once a day" is tied to automatic
    // updates.
    layout->addWidget(m_updateOptions);
    layout->addStretch(1);
    return page;
}

void SetupWizardDialog::SetWelcomeTexts(bool finish) {
    // The Finish form: completion texts, description hidden and shortcut box shown.
    if (finish) {
        m_welcomeTitle->setText(Text("正在完成KaldraMorvik插件配置"));
        m_welcomeSubtitle->setText(Text("您已经成功地为KaldraMorvik插件配置好了参数。"));
        m_continueLine->setText(Text("要关闭这个向导，请单击“完成”。"));
        m_welcomeDescription->hide();
        m_desktopShortcut->show();
        return;
    }
    // The first showing names the product the other way round.
    m_welcomeTitle->setText(m_welcomeShownOnce ? Text("欢迎使用KaldraMorvik插件")
                                               : Text("欢迎使用MorvikKaldra插件"));
    // Set after the choice, so only the call from the constructor shows the first title; every
    // return to Welcome shows the second.
    m_welcomeShownOnce = true;
    m_welcomeSubtitle->setText(Text("本向导可以帮助您轻松的配置KaldraMorvik插件的参数"));
    m_continueLine->setText(Text("要继续，请单击“下一步”。"));
    m_welcomeDescription->show();
    m_desktopShortcut->hide();
}

void SetupWizardDialog::SetHeader(Step step) {
    const HeaderTexts texts = HeaderOf(step);
    m_headerTitle->setText(Text(texts.title));
    m_headerSubtitle->setText(Text(texts.subtitle));
}

void SetupWizardDialog::ShowStep(Step step) {
    m_step = step;
    // Finish reuses the welcome page; the texts set by SetWelcomeTexts tell the two apart.
    const bool welcome = step == Welcome || step == Finish;
    m_welcomePage->setVisible(welcome);
    m_gamePathPage->setVisible(step == GameDirectory);
    m_versionPage->setVisible(step == GameVersion);
    m_optionsPage->setVisible(step == UpdateOptions);
    m_pluginPage->setVisible(step == PluginChoice);
    // Only the middle steps fill the header, because the welcome page hides it.
    if (!welcome) {
        SetHeader(step);
    }
    // Focus on the first control of the page.
    switch (step) {
        case GameDirectory:
            m_location->FocusFirst();
            break;
        case GameVersion:
            m_gameVersion->setFocus();
            break;
        case UpdateOptions:
            m_updateOptions->AutoUpdate()->setFocus();
            break;
        default:
            // Welcome, PluginChoice and Finish put focus on Next.
            m_next->setFocus();
            break;
    }
}

void SetupWizardDialog::TakeGamePath() {
    // Stores the box text even on steps that never show it, so m_storedPathText follows the box at
    // every move.
    m_storedPathText = m_location->PathText();
    const int type = m_location->PathType();
    // A negative type is not stored; the previous type stays.
    if (type >= 0) {
        m_model.pathType = type;
    }
    m_model.pathText = m_storedPathText.toStdString();
}

void SetupWizardDialog::Next() {
    if (m_step == Finish) {
        // The path is taken once more, so accept leaves the model with the final box text.
        TakeGamePath();
        accept();
        return;
    }
    // Set on every move; the PluginChoice branch overrides it with the finish title.
    setWindowTitle(Text(kMiddleTitle));
    // Taken before the switch, so the GameDirectory check below sees the text now in the box.
    TakeGamePath();
    switch (m_step) {
        case Welcome:
            m_back->setEnabled(true);
            // Entering the directory page with the manual type and no stored path starts with Next
            // off; the location signals turn it back on.
            if (m_model.pathType == 1 && m_storedPathText.isEmpty()) {
                m_next->setEnabled(false);
            }
            ShowStep(GameDirectory);
            break;
        case GameDirectory:
            // WizardLocationExists is given the program folder, type and path. On failure an error
            // box is shown and the step stays, so the user corrects the path and presses Next
            // again.
            if (!WizardLocationExists(m_programFolder, m_model.pathType, m_model.pathText)) {
                AskMessage(this, Text("错误的位置"),
                           Text("无法找到Kaldra可执行文件，请重新指定位置。"), PromptButtons::Ok,
                           PromptIcon::Error);
                return;
            }
            ShowStep(GameVersion);
            break;
        case GameVersion:
            ShowStep(UpdateOptions);
            break;
        case UpdateOptions:
            ShowStep(PluginChoice);
            break;
        case PluginChoice:
            // The texts are switched before the page is shown, so Finish never appears with the
            // welcome texts.
            SetWelcomeTexts(true);
            ShowStep(Finish);
            // The same button now closes the wizard: its next press takes the Finish branch at the
            // top and accepts.
            m_next->setText(Text("完成"));
            setWindowTitle(Text("完成"));
            break;
        case Finish:
            break;
    }
}

void SetupWizardDialog::Back() {
    if (m_step == Welcome) {
        return;
    }
    // Resets the title for the middle steps; the GameDirectory branch sets the welcome title
    // again.
    setWindowTitle(Text(kMiddleTitle));
    switch (m_step) {
        case GameDirectory:
            SetWelcomeTexts(false);
            m_back->setEnabled(false);
            // Next may have been turned off on the directory page, but Welcome always allows
            // moving on.
            m_next->setEnabled(true);
            ShowStep(Welcome);
            setWindowTitle(Text("欢迎"));
            break;
        case GameVersion:
            ShowStep(GameDirectory);
            break;
        case UpdateOptions:
            ShowStep(GameVersion);
            break;
        case PluginChoice:
            ShowStep(UpdateOptions);
            break;
        case Finish:
            // Restores the button text that was changed on entering Finish.
            m_next->setText(Text("下一步"));
            ShowStep(PluginChoice);
            break;
        case Welcome:
            break;
    }
}

WizardChoices SetupWizardDialog::Model() const {
    // Starts from the model copy, which holds the path taken by TakeGamePath, and reads every
    // page's controls over it.
    WizardChoices model = m_model;
    const int type = m_location->PathType();
    if (type >= 0) {
        model.pathType = type;
    }
    // Unlike the settings dialog, this takes the box text whether or not it was edited.
    model.pathText = m_location->PathText().toStdString();
    const UpdateOptionFlags flags = m_updateOptions->Flags();
    model.autoUpdate = flags.autoUpdate;
    model.everyDay = flags.everyDay;
    model.autoRun = flags.autoRun;
    // The plugin marks come only from the plugin page, so marks set there replace the loaded ones.
    model.pluginMarks = m_pluginPage->Marks();
    model.desktopShortcut = m_desktopShortcut->isChecked();
    return model;
}

void SetupWizardDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter never moves the wizard; only the buttons do.
            event->accept();
            return;
        case Qt::Key_Escape:
            // On the game directory page Escape is swallowed too, so a user
            // closing the file chooser with it does not lose the wizard.
            if (m_step == GameDirectory) {
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    // Anything else, including Escape away from the directory page, goes to QDialog, where Escape
    // rejects the wizard.
    QDialog::keyPressEvent(event);
}

}  // namespace kaldra::gui

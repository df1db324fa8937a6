#include "varnek/platform/FileDialog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QCollator>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <vector>

#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Paths.h"

namespace varnek::platform {
namespace {

constexpr int kNameRole = Qt::UserRole;  // the entry's own name, as fromEnginePath gives it
constexpr int kFolderRole = Qt::UserRole + 1;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

struct Entry {
    QString name;
    bool folder = false;
};

// The entries of `folder` but "." and ".." and hidden ones, by their bytes;
// a link counts as what it points to. False when the folder cannot be read.
bool listFolder(const QString& folder, std::vector<Entry>* out) {
    const std::unique_ptr<DIR, DirCloser> dir(opendir(toEnginePath(folder).constData()));
    if (!dir) return false;
    while (const dirent* e = readdir(dir.get())) {
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        const bool folderEntry =
            fstatat(dirfd(dir.get()), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        out->push_back({fromEnginePath(QByteArray(e->d_name)), folderEntry});
    }
    return true;
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString parentOf(const QString& folder) {
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'), folder.size() - 2);
    return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

// The patterns are matched against the name as shown: a regular expression
// takes only valid UTF-16, which a name that is not UTF-8 is not.
bool matches(const QString& name, const QStringList& patterns) {
    const QString shown = displayPath(name);
    for (const QString& p : patterns) {
        if (p == QLatin1String("*")) return true;
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(shown).hasMatch()) return true;
    }
    return false;
}

}  // namespace

FileDialog::FileDialog(QWidget* owner, const QString& title, const QString& folder,
                       const QString& filter, Mode mode)
    : QDialog(owner),
      mode_(mode),
      folderEdit_(new QLineEdit(this)),
      entries_(new QListWidget(this)),
      nameEdit_(new QLineEdit(this)),
      types_(new QComboBox(this)) {
    setObjectName(QStringLiteral("fileDialog"));
    setWindowTitle(title);
    folderEdit_->setObjectName(QStringLiteral("folderEdit"));
    entries_->setObjectName(QStringLiteral("entryList"));
    nameEdit_->setObjectName(QStringLiteral("fileNameEdit"));
    types_->setObjectName(QStringLiteral("fileTypeCombo"));

    auto* up = new QToolButton(this);
    up->setObjectName(QStringLiteral("upButton"));
    up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up->setToolTip(tr("Parent folder"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->addButton(mode == Mode::Open ? tr("&Open") : tr("&Save"),
                                         QDialogButtonBox::AcceptRole);
    ok->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Look in:"), this), 0, 0);
    grid->addWidget(folderEdit_, 0, 1);
    grid->addWidget(up, 0, 2);
    grid->addWidget(entries_, 1, 0, 1, 3);
    grid->addWidget(new QLabel(tr("File name:"), this), 2, 0);
    grid->addWidget(nameEdit_, 2, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Files of type:"), this), 3, 0);
    grid->addWidget(types_, 3, 1, 1, 2);
    grid->addWidget(buttons, 4, 0, 1, 3);
    resize(560, 400);

    for (const FileFilterEntry& entry : fileFilterEntries(filter)) {
        types_->addItem(QStringLiteral("%1 (%2)").arg(entry.description,
                                                      entry.patterns.join(QLatin1Char(' '))));
        patterns_.append(entry.patterns);
    }

    connect(up, &QToolButton::clicked, this, [this] { enterFolder(parentOf(folder_)); });
    connect(folderEdit_, &QLineEdit::returnPressed, this, &FileDialog::folderTyped);
    connect(entries_, &QListWidget::itemClicked, this, &FileDialog::entryPicked);
    connect(entries_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) { entryPicked(item); });
    connect(entries_, &QListWidget::itemActivated, this, &FileDialog::entryActivated);
    connect(nameEdit_, &QLineEdit::textEdited, this, [this] { pickedName_.clear(); });
    connect(types_, &QComboBox::currentIndexChanged, this, [this] { fill(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &FileDialog::choose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    nameEdit_->setFocus();
    if (!enterFolder(folder)) enterFolder(QStringLiteral("/"));
}

bool FileDialog::enterFolder(const QString& folder) {
    if (!isFolder(folder)) return false;
    folder_ = folder.size() > 1 && folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    folderEdit_->setText(displayPath(folder_));
    fill();
    return true;
}

QStringList FileDialog::currentPatterns() const {
    const int i = types_->currentIndex();
    return i >= 0 && i < patterns_.size() ? patterns_[i] : QStringList{QStringLiteral("*")};
}

void FileDialog::fill() {
    entries_->clear();
    std::vector<Entry> found;
    listFolder(folder_, &found);
    const QStringList patterns = currentPatterns();
    std::erase_if(found, [&](const Entry& e) { return !e.folder && !matches(e.name, patterns); });
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(found.begin(), found.end(), [&](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return collator.compare(displayPath(a.name), displayPath(b.name)) < 0;
    });
    const QFileIconProvider icons;
    for (const Entry& e : found) {
        auto* item = new QListWidgetItem(icons.icon(e.folder ? QAbstractFileIconProvider::Folder
                                                             : QAbstractFileIconProvider::File),
                                         displayPath(e.name), entries_);
        item->setData(kNameRole, e.name);
        item->setData(kFolderRole, e.folder);
    }
}

void FileDialog::entryPicked(QListWidgetItem* item) {
    if (item == nullptr || item->data(kFolderRole).toBool()) return;
    pickedName_ = item->data(kNameRole).toString();
    nameEdit_->setText(displayPath(pickedName_));
}

void FileDialog::entryActivated(QListWidgetItem* item) {
    if (item == nullptr) return;
    if (item->data(kFolderRole).toBool()) {
        enterFolder(joined(folder_, item->data(kNameRole).toString()));
        return;
    }
    entryPicked(item);
    choose();
}

void FileDialog::folderTyped() {
    // The field shows the folder for reading; a typed folder is taken as typed.
    const QString typed = folderEdit_->text();
    if (typed != displayPath(folder_) && !enterFolder(typed))
        folderEdit_->setText(displayPath(folder_));
}

void FileDialog::choose() {
    const QString text = nameEdit_->text();
    if (text.isEmpty()) return;
    // The listed entry's own name while the field shows it; else the name as typed.
    const QString name =
        !pickedName_.isEmpty() && displayPath(pickedName_) == text ? pickedName_ : text;
    const QString path = name.startsWith(QLatin1Char('/')) ? name : joined(folder_, name);
    if (isFolder(path)) {
        enterFolder(path);
        nameEdit_->clear();
        pickedName_.clear();
        return;
    }
    if (mode_ == Mode::Open ? !fileExists(path) : !isFolder(parentOf(path))) return;
    chosen_ = path;
    accept();
}

}  // namespace varnek::platform

// The folders screen's pure rules: tiles in tree order with their subtitles, pictures and
// depth limit; the subtree a deletion takes; what confirms a deletion and the line on how
// much goes; where a folder may be moved.

#include "data/folders/folder_moves.h"
#include "features/folders/folders_screen.h"

#include <QTest>

using namespace corvane;

namespace {

// An empty parent or image becomes a null value, as an unset column would be, and not an empty
// string.
InventoryFolder folder(const QString& id, const QString& name, const QString& parent = {}, const QString& image = {}) {
    QVariantMap m{{"id", id}, {"organization_id", "o"}, {"name", name}, {"image_path", image.isEmpty() ? QVariant() : image}};
    m.insert(QStringLiteral("parent_folder_id"), parent.isEmpty() ? QVariant() : QVariant(parent));
    return InventoryFolder::fromMap(m);
}

// The id doubles as the name. Only an empty parent becomes null; the folder and the image go in as
// given.
InventoryItem item(const QString& id, const QString& folderId, const QString& image, const QString& parent = {}) {
    return InventoryItem::fromMap({{"id", id},
                                   {"organization_id", "o"},
                                   {"name", id},
                                   {"folder_id", folderId},
                                   {"image_path", image},
                                   {"parent_item_id", parent.isEmpty() ? QVariant() : QVariant(parent)}});
}

// Flattens the tiles to one line so that a row can compare order and content at once. Each tile
// reads name:level|subtitle|picture|mark, where + means it can take a subfolder: "Bins:0|2
// subfolders||+". No tiles give an empty string.
QString describe(const QVariantList& tiles) {
    QStringList out;
    for (const QVariant& v : tiles) {
        const QVariantMap t = v.toMap();
        out << QStringLiteral("%1:%2|%3|%4|%5")
                   .arg(t["name"].toString())
                   .arg(t["level"].toInt())
                   .arg(t["subtitle"].toString(), t["imagePath"].toString(),
                        t["canAddSubfolder"].toBool() ? QStringLiteral("+") : QStringLiteral("-"));
    }
    return out.join(QStringLiteral("; "));
}

}  // namespace

class TstFoldersRules : public QObject {
    Q_OBJECT

private slots:
    void tilesFollowTheTree_data() {
        QTest::addColumn<QList<InventoryFolder>>("folders");
        QTest::addColumn<QList<InventoryItem>>("items");
        QTest::addColumn<QString>("tiles");
        QTest::newRow("none") << QList<InventoryFolder>{} << QList<InventoryItem>{} << "";
        // Siblings sort without regard to case: "large" comes before "Small", which a plain
        // comparison would turn round. The subtitle counts direct children only, so Bins says 2
        // although Tiny lies below it as well.
        QTest::newRow("roots by name, children after their parent")
            << QList<InventoryFolder>{folder("p", "paint"), folder("b", "Bins"), folder("s", "Small", "b"),
                                      folder("l", "large", "b"), folder("x", "Tiny", "s")}
            << QList<InventoryItem>{}
            << "Bins:0|2 subfolders||+; large:1|||+; Small:1|1 subfolder||+; Tiny:2|||+; paint:0|||+";
        // The spaces around the cover path are trimmed. B has no cover and takes o/t.jpg from the
        // item without a parent, although the item with one comes first in the list; its subtitle
        // stays empty, as the picture is not its own.
        QTest::newRow("own cover, or an item's picture without the mark")
            << QList<InventoryFolder>{folder("a", "A", {}, " a/cover.jpg "), folder("b", "B")}
            << QList<InventoryItem>{item("v", "b", "o/v.jpg", "parent"), item("t", "b", "o/t.jpg")}
            << "A:0|Has cover image|a/cover.jpg|+; B:0||o/t.jpg|+";
        // Levels count from 0, so depth 5 is level 4. d5 is the one tile marked with a minus.
        QTest::newRow("depth 5 offers no subfolder")
            << QList<InventoryFolder>{folder("1", "d1"), folder("2", "d2", "1"), folder("3", "d3", "2"),
                                      folder("4", "d4", "3"), folder("5", "d5", "4")}
            << QList<InventoryItem>{}
            << "d1:0|1 subfolder||+; d2:1|1 subfolder||+; d3:2|1 subfolder||+; d4:3|1 subfolder||+; d5:4|||-";
        // A and B name each other as parent, so no walk from a root reaches them and Root alone is
        // listed.
        QTest::newRow("a cycle shows nothing twice and never loops")
            << QList<InventoryFolder>{folder("r", "Root"), folder("a", "A", "b"), folder("b", "B", "a")}
            << QList<InventoryItem>{} << "Root:0|||+";
        QTest::newRow("HTML-like names stay text")
            << QList<InventoryFolder>{folder("h", "<img src=http://x/>")} << QList<InventoryItem>{}
            << "<img src=http://x/>:0|||+";
    }
    void tilesFollowTheTree() {
        QFETCH(QList<InventoryFolder>, folders);
        QFETCH(QList<InventoryItem>, items);
        QFETCH(QString, tiles);
        QCOMPARE(describe(folderTiles(folders, items)), tiles);
    }

    // The result holds the folder itself. X and Y are each other's parent, and the walk still ends
    // with both. An empty id gives an empty set and not the root folders, which have no parent
    // either.
    void subtreeOfADeletion() {
        const QList<InventoryFolder> folders{folder("a", "A"), folder("b", "B", "a"), folder("c", "C", "b"),
                                             folder("d", "D"), folder("x", "X", "y"), folder("y", "Y", "x")};
        QCOMPARE(folderSubtree(folders, "a"), (QSet<QString>{"a", "b", "c"}));
        QCOMPARE(folderSubtree(folders, "c"), (QSet<QString>{"c"}));
        QCOMPARE(folderSubtree(folders, "x"), (QSet<QString>{"x", "y"}));
        QCOMPARE(folderSubtree(folders, ""), QSet<QString>{});
    }

    // Spaces around the word are dropped before the comparison; case and inner spaces count.
    void deleteNeedsTheWordExactly_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("DELETE") << "DELETE" << true;
        QTest::newRow("spaced") << "  DELETE " << true;
        QTest::newRow("lower case") << "delete" << false;
        QTest::newRow("short") << "DELET" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("inner space") << "DE LETE" << false;
    }
    void deleteNeedsTheWordExactly() {
        QFETCH(QString, typed);
        QFETCH(bool, confirmed);
        QCOMPARE(isDeleteConfirmation(typed), confirmed);
    }

    // No figures and figures of zero are different cases: the first gives an empty line, the
    // second a sentence. When only one count is above zero, the other is left out of the sentence.
    void removalLine_data() {
        QTest::addColumn<std::optional<FolderStats>>("stats");
        QTest::addColumn<QString>("line");
        QTest::newRow("not known") << std::optional<FolderStats>() << QString();
        QTest::newRow("both, plural") << std::optional<FolderStats>(FolderStats{.items = 41, .subfolders = 3})
                                      << "3 subfolders and 41 items will be removed.";
        QTest::newRow("both, singular") << std::optional<FolderStats>(FolderStats{.items = 1, .subfolders = 1})
                                        << "1 subfolder and 1 item will be removed.";
        QTest::newRow("subfolders only") << std::optional<FolderStats>(FolderStats{.subfolders = 2})
                                         << "2 subfolders will be removed.";
        QTest::newRow("nothing inside") << std::optional<FolderStats>(FolderStats{}) << "It holds no subfolders and no items.";
    }
    void removalLine() {
        QFETCH(std::optional<FolderStats>, stats);
        QFETCH(QString, line);
        QCOMPARE(folderRemovalSummary(stats), line);
    }

    // A > B > C > D and X, Y > Z: Y (two levels) fits under C (depth 3) but not under D; its
    // own subtree is not offered; B's current parent is offered greyed.
    void moveTargets_data() {
        // Each target reads name:depth and a mark: = for where the folder is now, + for allowed, -
        // for greyed. Depths count from 0, so 4 is the deepest level a folder may reach.
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("targets");
        // Y brings Z along. Under C (2) they land on 3 and 4, which fits; under D (3) they would
        // land on 4 and 5, one too deep.
        QTest::newRow("two levels") << "y" << "A:0+ B:1+ C:2+ D:3- X:0+";
        // B carries C and D, three levels in all. Under Z (1) they take 2, 3 and 4, so even that
        // target is allowed.
        QTest::newRow("its parent is where it is") << "b" << "A:0= X:0+ Y:0+ Z:1+";
        // Z has no children, so under D (3) it lands on 4, the last level allowed.
        QTest::newRow("a leaf fits under the deepest") << "z" << "A:0+ B:1+ C:2+ D:3+ X:0+ Y:0=";
    }
    void moveTargets() {
        QFETCH(QString, moved);
        QFETCH(QString, targets);
        const QList<InventoryFolder> folders{folder("a", "A"), folder("b", "B", "a"), folder("c", "C", "b"),
                                             folder("d", "D", "c"), folder("x", "X"), folder("y", "Y"),
                                             folder("z", "Z", "y")};
        QStringList seen;
        for (const QVariant& v : folderMoveTargets(folders, moved)) {
            const QVariantMap t = v.toMap();
            // The current parent is tested first, so it shows as = whatever its enabled flag says.
            const QString mark = t["current"].toBool() ? "=" : t["enabled"].toBool() ? "+" : "-";
            seen << t["name"].toString() + ":" + QString::number(t["depth"].toInt()) + mark;
        }
        QCOMPARE(seen.join(' '), targets);
    }
};

// The functions under test take plain lists, so a core application without a window system is
// enough.
QTEST_GUILESS_MAIN(TstFoldersRules)
#include "tst_folders_rules.moc"

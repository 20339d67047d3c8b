// Memberships and their permission flags: reading the flags, the admin
// override, the checks with and without a membership, and the label.

#include "json_rows.h"
#include "shared/models/membership.h"
#include "shared/models/parse_error.h"
#include "shared/models/permissions.h"

#include <QtTest>

namespace {

// Checks how Membership and MemberPermissions read backend rows and what they then permit.
// staffRow builds a row from JSON text, and flagsOf turns permissions into a list in the order of
// MemberPermissions::keys(), so the expected lists are eight booleans in that order. The role
// comes on top of the flags: "admin" is granted everything, while other roles get the stored
// flags, with defaults for what is absent or unreadable. Functions ending in _data fill the table
// for the test of the same name.
QVariantMap staffRow(const QByteArray& permissionsJson, const QByteArray& role = "staff")
{
    // The permissions go in unquoted and so can be any JSON value, such as null, a list or a
    // quoted text; the role is put between quotes. Text that does not parse ends the run in
    // jsonRow.
    return jsonRow(R"({"id":"m1","organization_id":"o1","user_id":"u1","role":")" + role
                   + R"(","permissions":)" + permissionsJson + "}");
}

QList<bool> flagsOf(const MemberPermissions& p)
{
    QList<bool> out;
    for (const QString& key : MemberPermissions::keys())
        out << p[key];
    return out;
}

}  // namespace

class TestMembership : public QObject {
    Q_OBJECT

private slots:
    void permissionsFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QList<bool>>("flags");  // in key order
        // adjust_quantity, the first, and view_history, the seventh, are on by default; the other
        // six are off.
        const QList<bool> defaults{true, false, false, false, false, false, true, false};
        QTest::newRow("null") << QByteArray("null") << defaults;
        QTest::newRow("empty object") << QByteArray("{}") << defaults;
        QTest::newRow("not an object") << QByteArray(R"(["manage_items"])") << defaults;
        // The number 1 is not read as true: manage_items stays off. adjust_quantity is on only
        // because that is its default.
        QTest::newRow("numbers give defaults")
            << QByteArray(R"({"adjust_quantity": 1, "manage_items": 1})") << defaults;
        // Text is read without regard to case, so "FALSE" switches off a flag that is on by
        // default.
        QTest::newRow("text FALSE") << QByteArray(R"({"view_history": "FALSE"})")
                                    << QList<bool>{true, false, false, false, false, false, false, false};
        // "TRUE" and "True" switch on the second and fifth flags. "yes" is not taken as true, so
        // manage_folders, the third, stays off.
        QTest::newRow("text TRUE, yes, True")
            << QByteArray(R"({"manage_items": "TRUE", "manage_folders": "yes", "transfer": "True"})")
            << QList<bool>{true, true, false, false, true, false, true, false};
        // Each value is the opposite of its default, so a flag that was not read would show.
        QTest::newRow("booleans")
            << QByteArray(R"({"adjust_quantity": false, "manage_items": true, "manage_folders": true,
                              "manage_images": true, "transfer": true, "invite_members": true,
                              "view_history": false, "manage_team": true})")
            << QList<bool>{false, true, true, true, true, true, false, true};
        // A null counts as absent, so adjust_quantity keeps its default of true, and the unknown
        // key is ignored.
        QTest::newRow("null values and unknown keys")
            << QByteArray(R"({"adjust_quantity": null, "manage_everything": true})") << defaults;
    }

    void permissionsFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QList<bool>, flags);
        // The value is wrapped in a list and taken out again, because a JSON document needs an
        // object or a list at the top and some rows are a bare null.
        const QVariant value = QJsonDocument::fromJson("[" + json + "]").toVariant().toList().first();
        QCOMPARE(flagsOf(MemberPermissions::fromJson(value)), flags);
        // A staff membership carries exactly these flags.
        QCOMPARE(flagsOf(Membership::fromMap(staffRow(json)).permissions()), flags);
    }

    void permissionsToJsonKeepsKeyOrder()
    {
        // The arguments stand in key order, and {} keeps the present value. The second sets
        // manage_items, the seventh clears view_history.
        const MemberPermissions p = MemberPermissions().copyWith({}, true, {}, {}, {}, {}, false);
        QCOMPARE(p.toJsonText(),
                 QByteArray(R"({"adjust_quantity":true,"manage_items":true,"manage_folders":false,)"
                            R"("manage_images":false,"transfer":false,"invite_members":false,)"
                            R"("view_history":false,"manage_team":false})"));
        QCOMPARE(MemberPermissions::keys(),
                 QStringList({"adjust_quantity", "manage_items", "manage_folders", "manage_images",
                              "transfer", "invite_members", "view_history", "manage_team"}));
        // A QVariantMap sorts its keys, so the order can be checked only in the text above.
        const QVariantMap map = p.toJson();
        QCOMPARE(map.size(), 8);
        // The flags leave as real booleans, not as text or numbers.
        QCOMPARE(map.value("manage_items").typeId(), QMetaType::Bool);
        // What goes out comes back unchanged.
        QCOMPARE(MemberPermissions::fromJson(map), p);
    }

    void permissionsCopies()
    {
        const MemberPermissions base;
        // An unknown key reads as false, and setting it returns an equal copy, so a mistyped key
        // neither fails nor changes anything.
        QCOMPARE(base["no_such_key"], false);
        QCOMPARE(base.withKey("no_such_key", true), base);
        // withKey returns a changed copy and leaves base alone, so each of these lines starts from
        // the defaults again.
        QCOMPARE(base.withKey("view_history", false)["view_history"], false);
        QCOMPARE(base.withKey("manage_team", true).manageTeam(), true);
        QCOMPARE(base.withKey("manage_team", true).adjustQuantity(), true);  // others kept
        const MemberPermissions all = MemberPermissions::all(true);
        QCOMPARE(all.copyWith(), all);
        // The fifth argument is transfer. The next line checks its neighbour, manage_images, to
        // catch arguments that are off by one.
        QCOMPARE(all.copyWith({}, {}, {}, {}, false).transfer(), false);
        QCOMPARE(all.copyWith({}, {}, {}, {}, false).manageImages(), true);
    }

    void checks_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QList<bool>>("can");  // per key, in key order
        const QList<bool> all(8, true);
        QTest::newRow("admin with no flags") << staffRow("null", "admin") << all;
        QTest::newRow("admin ignores stored flags")
            << staffRow(R"({"adjust_quantity": false, "view_history": false})", "admin") << all;
        // The role is compared with regard to case, so "Admin" gets only its flags:
        // adjust_quantity by default, manage_items as stored, and view_history switched off.
        QTest::newRow("Admin is not admin")
            << staffRow(R"({"manage_items": true, "view_history": false})", "Admin")
            << QList<bool>{true, true, false, false, false, false, false, false};
        // Clearing the two flags that are on by default leaves none.
        QTest::newRow("staff with nothing")
            << staffRow(R"({"adjust_quantity": false, "view_history": false})")
            << QList<bool>(8, false);
        QTest::newRow("staff with permissions as text")
            << staffRow(R"("manage_items")") << QList<bool>{true, false, false, false, false, false, true, false};
    }

    // The same question is asked in three ways, by named getter, by can() with a key and by the
    // free function permits(), and the answers must agree.
    void checks()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QList<bool>, can);
        const Membership m = Membership::fromMap(row);
        // Written out in key order to match the expected lists; a new key would need its place
        // here and in the loop below.
        const QList<bool> named{m.canAdjustQuantity(), m.canManageItems(), m.canManageFolders(),
                                m.canManageImages(), m.canTransfer(), m.canInviteMembers(),
                                m.canViewHistory(), m.canManageTeam()};
        QCOMPARE(named, can);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(m.can(MemberPermissions::keys()[i]), can[i]);
            QCOMPARE(permits(m, MemberPermissions::keys()[i]), can[i]);
        }
        // For an unknown key the role alone decides: true for an admin, false for others.
        QCOMPARE(m.can("no_such_key"), m.isAdmin());
    }

    void noMembershipPermitsNothing()
    {
        // Even adjust_quantity and view_history, which a membership has by default, are refused
        // when there is no membership.
        for (const QString& key : MemberPermissions::keys())
            QVERIFY(!permits(std::nullopt, key));
    }

    void membershipFields()
    {
        const Membership m = Membership::fromMap(jsonRow(R"({
            "id":"m1","organization_id":"o1","user_id":"u1","role":"staff",
            "organizations":{"name":"Main shop"},"email":"ann@example.com","display_name":"Ann",
            "created_at":"2024-02-02T08:00:00Z","permissions":{"transfer":true}})"));
        QCOMPARE(m.organizationName(), "Main shop");
        QCOMPARE(m.email(), "ann@example.com");
        QCOMPARE(m.displayName(), "Ann");
        // The Z in the text means UTC, so the expected time is given in UTC and the result does
        // not depend on the machine's time zone.
        QCOMPARE(m.createdAt(), QDateTime(QDate(2024, 2, 2), QTime(8, 0), Qt::UTC));
        QVERIFY(m.canTransfer());
        QVERIFY(!m.isAdmin());
    }

    void organizationName_data()
    {
        QTest::addColumn<QByteArray>("organizations");
        QTest::addColumn<QString>("name");  // null for none
        QTest::newRow("object") << QByteArray(R"({"name":"Van 2"})") << "Van 2";
        QTest::newRow("null") << QByteArray("null") << QString();
        // A list is not searched for a name, even if it holds just one matching object.
        QTest::newRow("list") << QByteArray(R"([{"name":"Van 2"}])") << QString();
        QTest::newRow("text") << QByteArray(R"("Van 2")") << QString();
        QTest::newRow("object without name") << QByteArray("{}") << QString();
    }

    void organizationName()
    {
        QFETCH(QByteArray, organizations);
        QFETCH(QString, name);
        const Membership m = Membership::fromMap(jsonRow(
            R"({"id":"m","organization_id":"o","user_id":"u","role":"staff","organizations":)" + organizations + "}"));
        QCOMPARE(m.organizationName(), name);
        // A null QString equals an empty one, so the comparison above would accept "" where no
        // name is expected. This one tells them apart.
        QCOMPARE(m.organizationName().isNull(), name.isNull());
    }

    // An unreadable date gives an invalid QDateTime and the row is still accepted, unlike a wrong
    // role, user or e-mail, which are rejected below.
    void lenientCreatedAt()
    {
        const Membership m = Membership::fromMap(
            jsonRow(R"({"id":"m","organization_id":"o","user_id":"u","role":"staff","created_at":"soon"})"));
        QVERIFY(!m.createdAt().isValid());
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::newRow("role missing") << QByteArray(R"({"id":"m","organization_id":"o","user_id":"u"})") << "role";
        // A boolean is not turned into the text "true"; it is refused like a missing role.
        QTest::newRow("role a boolean")
            << QByteArray(R"({"id":"m","organization_id":"o","user_id":"u","role":true})") << "role";
        QTest::newRow("user missing") << QByteArray(R"({"id":"m","organization_id":"o","role":"staff"})") << "user_id";
        // The e-mail may be left out, as in the rows above, but when present it has to be text.
        QTest::newRow("email a number")
            << QByteArray(R"({"id":"m","organization_id":"o","user_id":"u","role":"staff","email":1})") << "email";
    }

    void rejects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        const QVariantMap row = jsonRow(json);
        // failingField returns an empty string when the row parses, so a row accepted by mistake
        // fails here as well.
        QCOMPARE(failingField([&] { Membership::fromMap(row); }), field);
    }

    void label_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("label");
        QTest::newRow("display name trimmed")
            << QByteArray(R"("display_name":"  Ann Lee ","email":"ann@x.io")") << "Ann Lee";
        // Three spaces trim to nothing, so the label moves on to the e-mail. With neither a name
        // nor an e-mail it ends at "User".
        QTest::newRow("blank name, e-mail") << QByteArray(R"("display_name":"   ","email":"ann@x.io")") << "ann@x.io";
        QTest::newRow("no name, e-mail") << QByteArray(R"("email":"ann@x.io")") << "ann@x.io";
        QTest::newRow("empty e-mail") << QByteArray(R"("display_name":"","email":"")") << "User";
        QTest::newRow("nothing") << QByteArray(R"("display_name":null)") << "User";
    }

    void label()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QString, label);
        // The extra fields follow a comma, so each row of the table must supply at least one.
        const Membership m = Membership::fromMap(
            jsonRow(R"({"id":"m","organization_id":"o","user_id":"u","role":"staff",)" + extra + "}"));
        QCOMPARE(m.label(), label);
    }

    // QML reads records through their properties.
    void gadgetProperties()
    {
        // An admin row with a single stored flag, so that the properties show whether the role is
        // taken into account.
        const Membership m = Membership::fromMap(staffRow(R"({"manage_items":true})", "admin"));
        const QVariant v = QVariant::fromValue(m);
        const QMetaObject* mo = QMetaType::fromType<Membership>().metaObject();
        QVERIFY(mo);
        // An unknown property name would give index -1 and an invalid property, which reads as
        // false and fails the check.
        QCOMPARE(mo->property(mo->indexOfProperty("canManageTeam")).readOnGadget(v.constData()).toBool(), true);
        QCOMPARE(mo->property(mo->indexOfProperty("label")).readOnGadget(v.constData()).toString(), "User");
        const QVariant perms = mo->property(mo->indexOfProperty("permissions")).readOnGadget(v.constData());
        // The property gives the flags in effect, not the stored ones: the row holds only
        // manage_items, yet all eight are on.
        QCOMPARE(perms.value<MemberPermissions>(), MemberPermissions::all(true));
    }
};

QTEST_GUILESS_MAIN(TestMembership)
#include "tst_membership.moc"

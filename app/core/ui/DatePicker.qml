import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// A calendar to pick one day, as a modal popup: month and year steps, days outside
// `minDay`..`maxDay` disabled, the value (or today) preselected. A click on a day selects it
// and "OK" picks it (a double click picks at once); "Cancel", Escape or a press outside close
// it and change nothing. Days travel as "yyyy-MM-dd" texts, so no time zone can move them.
// Keyboard: arrows move by a day or a week, Page Up / Page Down by a month (with Shift by a
// year), Enter picks, Escape cancels.
//   DatePicker { id: picker; onPicked: day => start = day }   picker.openAt(start)
Dialog {
    id: picker
    objectName: "datePicker"
    property string minDay: "2020-01-01"
    property string maxDay: "2100-01-01"
    // The highlighted day while open.
    property int year: 2020
    property int month: 0  // 0-11, like JavaScript's Date
    property int day: 1
    signal picked(string isoDay)

    modal: true
    // Material's own dim is light grey over a dark page.
    Overlay.modal: Rectangle { color: Theme.modalScrim }
    anchors.centerIn: parent
    padding: Theme.spaceM
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function pad(n, width) {
        let s = String(n)
        while (s.length < width)
            s = "0" + s
        return s
    }
    function iso(y, m, d) { return pad(y, 4) + "-" + pad(m + 1, 2) + "-" + pad(d, 2) }
    function parts(text) {
        const m = /^(\d{4})-(\d\d)-(\d\d)$/.exec(text || "")
        return m ? { y: Number(m[1]), m: Number(m[2]) - 1, d: Number(m[3]) } : null
    }
    function daysIn(y, m) { return new Date(y, m + 1, 0).getDate() }
    function inRange(text) { return text >= minDay && text <= maxDay }
    function clampToRange(y, m, d) {
        const text = iso(y, m, d)
        const p = text < minDay ? parts(minDay) : (text > maxDay ? parts(maxDay) : { y: y, m: m, d: d })
        year = p.y
        month = p.m
        day = p.d
    }
    // Opens on `isoDay` when given and in range, else on today.
    function openAt(isoDay) {
        const p = parts(isoDay)
        const now = new Date()
        if (p && inRange(isoDay))
            clampToRange(p.y, p.m, p.d)
        else
            clampToRange(now.getFullYear(), now.getMonth(), now.getDate())
        open()
    }
    function moveDays(n) {
        const d = new Date(year, month, day + n)
        clampToRange(d.getFullYear(), d.getMonth(), d.getDate())
    }
    function moveMonths(n) {
        const total = year * 12 + month + n
        const y = Math.floor(total / 12)
        const m = total - y * 12
        clampToRange(y, m, Math.min(day, daysIn(y, m)))
    }
    function choose() {
        picked(iso(year, month, day))
        close()
    }

    onOpened: grid.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: Theme.spaceS
        Keys.onPressed: event => {
            const shift = event.modifiers & Qt.ShiftModifier
            switch (event.key) {
            case Qt.Key_Left: picker.moveDays(-1); break
            case Qt.Key_Right: picker.moveDays(1); break
            case Qt.Key_Up: picker.moveDays(-7); break
            case Qt.Key_Down: picker.moveDays(7); break
            case Qt.Key_PageUp: picker.moveMonths(shift ? -12 : -1); break
            case Qt.Key_PageDown: picker.moveMonths(shift ? 12 : 1); break
            case Qt.Key_Return:
            case Qt.Key_Enter: picker.choose(); break
            default: return
            }
            event.accepted = true
        }

        RowLayout {
            spacing: 0
            IconButton {
                objectName: "datePickerPrevYear"
                iconName: "first_page"
                label: "Previous year"
                enabled: picker.iso(picker.year - 1, 11, 31) >= picker.minDay
                onClicked: picker.moveMonths(-12)
            }
            IconButton {
                objectName: "datePickerPrevMonth"
                iconName: "chevron_left"
                label: "Previous month"
                enabled: picker.iso(picker.year, picker.month, 1) > picker.minDay
                onClicked: picker.moveMonths(-1)
            }
            Label {
                objectName: "datePickerMonth"
                Layout.fillWidth: true
                Layout.minimumWidth: 140
                horizontalAlignment: Text.AlignHCenter
                text: Qt.locale("en_US").standaloneMonthName(picker.month, Locale.LongFormat) + " " + picker.year
                textFormat: Text.PlainText
                font.pixelSize: Theme.textTitle
                font.weight: Font.DemiBold
            }
            IconButton {
                objectName: "datePickerNextMonth"
                iconName: "chevron_right"
                label: "Next month"
                enabled: picker.iso(picker.year, picker.month, picker.daysIn(picker.year, picker.month)) < picker.maxDay
                onClicked: picker.moveMonths(1)
            }
            IconButton {
                objectName: "datePickerNextYear"
                iconName: "last_page"
                label: "Next year"
                enabled: picker.iso(picker.year + 1, 0, 1) <= picker.maxDay
                onClicked: picker.moveMonths(12)
            }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
            locale: Qt.locale("en_US")
            delegate: Label {
                required property string shortName
                text: shortName
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                color: Theme.onSurfaceVariant
                font.pixelSize: Theme.textLabel
            }
        }
        MonthGrid {
            id: grid
            objectName: "datePickerGrid"
            Layout.fillWidth: true
            Layout.preferredWidth: 7 * 40
            Layout.preferredHeight: 6 * 40
            focus: true
            month: picker.month
            year: picker.year
            locale: Qt.locale("en_US")
            delegate: AbstractButton {
                id: cell
                required property int day
                required property int month
                required property int year
                required property bool today
                readonly property string iso: picker.iso(year, month, day)
                readonly property bool inMonth: month === picker.month
                readonly property bool selected: inMonth && day === picker.day
                objectName: "datePickerDay_" + iso
                enabled: picker.inRange(iso)
                opacity: inMonth ? 1 : 0.4
                implicitWidth: 40
                implicitHeight: 40
                Accessible.name: iso
                background: Rectangle {
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    radius: 18
                    color: cell.selected ? Theme.primary : (cell.hovered ? Theme.surfaceContainerHighest : "transparent")
                    border.width: cell.today && !cell.selected ? 1 : 0
                    border.color: Theme.primary
                }
                contentItem: Label {
                    text: String(cell.day)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: cell.selected ? Theme.onPrimary : (cell.enabled ? Theme.onSurface : Theme.onSurfaceVariant)
                }
                hoverEnabled: true
                // Keeps the keyboard in the grid after a click.
                focusPolicy: Qt.NoFocus
                onClicked: picker.clampToRange(year, month, day)
                onDoubleClicked: {
                    picker.clampToRange(year, month, day)
                    picker.choose()
                }
            }
        }
    }

    footer: DialogFooter {
        actionLabel: "OK"
        actionObjectName: "datePickerOk"
        cancelObjectName: "datePickerCancel"
        onCanceled: picker.close()
        onAccepted: picker.choose()
    }
}

// The location picker's map: a Web Mercator plane with a latitude and
// longitude grid, drawn here without any tile service. Dragging pans, the
// wheel zooms, a right click picks the point under the pointer.
import QtQuick 2.12

Rectangle {
    id: root
    color: "#18222d"
    clip: true

    property real zoom: 3
    property real centerLat: 0
    property real centerLon: 0

    function worldSize() { return 256 * Math.pow(2, zoom) }
    function lonToX(lon) { return (lon + 180) / 360 * worldSize() }
    function latToY(lat) {
        var s = Math.sin(Math.max(-85.05, Math.min(85.05, lat)) * Math.PI / 180)
        return (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) * worldSize()
    }
    function xToLon(x) { return x / worldSize() * 360 - 180 }
    function yToLat(y) {
        var n = Math.PI - 2 * Math.PI * y / worldSize()
        return 180 / Math.PI * Math.atan(0.5 * (Math.exp(n) - Math.exp(-n)))
    }
    function screenX(lon) { return lonToX(lon) - lonToX(centerLon) + width / 2 }
    function screenY(lat) { return latToY(lat) - latToY(centerLat) + height / 2 }
    function coordinateAt(px, py) {
        return Qt.point(yToLat(latToY(centerLat) + py - height / 2), xToLon(lonToX(centerLon) + px - width / 2))
    }
    // Grid lines about every 80 pixels, at a round number of degrees.
    function gridStep() {
        var steps = [30, 10, 5, 2, 1, 0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001]
        var perDegree = worldSize() / 360
        for (var i = 0; i < steps.length; ++i)
            if (steps[i] * perDegree < 160) return steps[i]
        return steps[steps.length - 1]
    }
    function redraw() { grid.requestPaint() }
    onWidthChanged: redraw()
    onHeightChanged: redraw()
    onZoomChanged: redraw()
    onCenterLatChanged: redraw()
    onCenterLonChanged: redraw()

    Canvas {
        id: grid
        objectName: "grid"
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var step = root.gridStep()
            var west = root.coordinateAt(0, 0).y, east = root.coordinateAt(width, 0).y
            var north = root.coordinateAt(0, 0).x, south = root.coordinateAt(0, height).x
            ctx.font = "10px sans-serif"
            ctx.lineWidth = 1
            for (var lon = Math.floor(Math.max(-180, west) / step) * step; lon <= Math.min(180, east); lon += step) {
                var x = Math.round(root.screenX(lon)) + 0.5
                ctx.strokeStyle = Math.abs(lon) < step / 2 ? "#7f95ab" : "#33465a"
                ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, height); ctx.stroke()
                ctx.fillStyle = "#8aa0b5"
                ctx.fillText(lon.toFixed(step < 1 ? 3 : 0) + "°", x + 3, height - 4)
            }
            for (var lat = Math.floor(Math.max(-85, south) / step) * step; lat <= Math.min(85, north); lat += step) {
                var y = Math.round(root.screenY(lat)) + 0.5
                ctx.strokeStyle = Math.abs(lat) < step / 2 ? "#7f95ab" : "#33465a"
                ctx.beginPath(); ctx.moveTo(0, y); ctx.lineTo(width, y); ctx.stroke()
                ctx.fillStyle = "#8aa0b5"
                ctx.fillText(lat.toFixed(step < 1 ? 3 : 0) + "°", 3, y - 3)
            }
        }
    }

    Image {
        id: marker
        objectName: "marker"
        property real lat: 0
        property real lon: 0
        source: "qrc:/res/icons/map_pin_icon.svg"
        visible: false
        x: root.screenX(lon) - width / 2
        y: root.screenY(lat) - height
    }

    Connections {
        target: backend
        function onCenterMap(coordinates) {
            root.centerLat = coordinates.x
            root.centerLon = coordinates.y
            marker.lat = coordinates.x
            marker.lon = coordinates.y
            marker.visible = true
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property point last
        onPressed: function(mouse) { last = Qt.point(mouse.x, mouse.y) }
        onPositionChanged: function(mouse) {
            if (!(mouse.buttons & Qt.LeftButton)) return
            var moved = root.coordinateAt(width / 2 - (mouse.x - last.x), height / 2 - (mouse.y - last.y))
            root.centerLat = Math.max(-85, Math.min(85, moved.x))
            root.centerLon = Math.max(-180, Math.min(180, moved.y))
            last = Qt.point(mouse.x, mouse.y)
        }
        onClicked: function(mouse) {
            if (mouse.button !== Qt.RightButton) return
            var picked = root.coordinateAt(mouse.x, mouse.y)
            backend.coordinates = picked
            marker.lat = picked.x
            marker.lon = picked.y
            marker.visible = true
        }
        onWheel: function(wheel) {
            root.zoom = Math.max(1, Math.min(18, root.zoom + (wheel.angleDelta.y > 0 ? 1 : -1)))
        }
    }
}

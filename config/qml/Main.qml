import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Glimra 1.0

// The scene browser: tags on the left, scenes in a grid, playlists and settings on
// the right.
ApplicationWindow {
    id: root
    width: 1280
    height: 800
    title: "Glimra v2.0"

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            spacing: 8
            Label { text: "Playlist:"; Layout.leftMargin: 8 }
            ComboBox {
                id: playlistCombo
                objectName: "playlistCombo"
                Layout.preferredWidth: 220
                model: ConfigViewModel.playlists
                textRole: "name"
                currentIndex: {
                    var list = ConfigViewModel.playlists
                    for (var i = 0; i < list.length; ++i)
                        if (list[i] === ConfigViewModel.activePlaylist)
                            return i
                    return -1
                }
                onActivated: {
                    var p = ConfigViewModel.playlists[index]
                    ConfigViewModel.activePlaylist = p
                    ConfigViewModel.playlistToRun = p.filepath
                }
            }
            TextField {
                id: playlistName
                objectName: "playlistName"
                placeholderText: "Playlist name"
                Layout.preferredWidth: 160
            }
            Button {
                objectName: "newPlaylistButton"
                text: "New"
                onClicked: if (playlistName.text.length > 0) ConfigViewModel.addPlaylist(playlistName.text)
            }
            Button {
                objectName: "renamePlaylistButton"
                text: "Rename"
                enabled: ConfigViewModel.activePlaylist !== null && playlistName.text.length > 0
                onClicked: {
                    ConfigViewModel.activePlaylist.name = playlistName.text
                    ConfigViewModel.playlistToRun = ConfigViewModel.activePlaylist.filepath
                }
            }
            Button {
                objectName: "deletePlaylistButton"
                text: "Delete"
                enabled: ConfigViewModel.activePlaylist !== null
                onClicked: ConfigViewModel.deletePlaylist(ConfigViewModel.activePlaylist.name)
            }
            Label {
                text: ConfigViewModel.activePlaylist
                      ? ConfigViewModel.activePlaylist.scenesSelected + " scenes selected" : "No playlist"
            }
            Item { Layout.fillWidth: true }
            Button { text: "Select all"; onClicked: ConfigViewModel.selectAllScenes() }
            Button { text: "Select none"; onClicked: ConfigViewModel.deselectAllScenes() }
            Button { text: "Invert"; onClicked: ConfigViewModel.toggleAllScenes() }
            Button {
                objectName: "previewButton"
                text: "Preview"
                enabled: ConfigViewModel.activeScene !== null
                onClicked: ConfigViewModel.previewSelectedScene()
                Layout.rightMargin: 8
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Tags with their scores; one tag filters at a time.
        Pane {
            Layout.fillHeight: true
            Layout.preferredWidth: 220
            ColumnLayout {
                anchors.fill: parent
                TextField {
                    id: searchField
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: "Search scenes"
                    onTextChanged: ConfigViewModel.searchScenes(text)
                }
                ComboBox {
                    objectName: "typeFilter"
                    Layout.fillWidth: true
                    model: ["All types", "Standalone", "Background", "Foreground",
                            "Postprocessing", "Transition"]
                    onActivated: ConfigViewModel.selectTag(currentText, index > 0)
                }
                Label { text: "Tags"; font.bold: true }
                ListView {
                    id: tagList
                    objectName: "tagList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: ConfigViewModel.tags
                    delegate: ItemDelegate {
                        objectName: "tag_" + modelData.name
                        width: tagList.width
                        highlighted: modelData.selected
                        text: modelData.name + "  (" + modelData.score + ")"
                        onClicked: ConfigViewModel.selectTag(modelData.name, !modelData.selected)
                    }
                }
            }
        }

        // The scenes that pass the filter, with their preview pictures.
        GridView {
            id: sceneGrid
            objectName: "sceneGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            cellWidth: 210
            cellHeight: 190
            model: ConfigViewModel.filteredScenes
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                width: sceneGrid.cellWidth
                height: sceneGrid.cellHeight
                // The scene view model of this row (the role "model" of the list).
                property var scene: sceneGrid.model.data(sceneGrid.model.index(index, 0), 257)
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 4
                    radius: 3
                    color: ConfigViewModel.activeScene === scene ? "#cfe3ff" : "#f2f2f2"
                    border.color: scene && scene.selected ? "#2a70d0" : "#c8c8c8"
                    border.width: scene && scene.selected ? 2 : 1
                    Image {
                        id: preview
                        anchors.top: parent.top
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.topMargin: 6
                        width: parent.width - 12
                        height: 120
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        // Decoded no taller than it is shown.
                        sourceSize.height: height
                        source: scene ? "image://zqscene/" + scene.filepath + "#preview.jpg" : ""
                    }
                    CheckBox {
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        checked: scene ? scene.selected : false
                        enabled: ConfigViewModel.activePlaylist !== null
                        onToggled: {
                            scene.selected = checked
                            ConfigViewModel.activePlaylist.scenesSelected = ConfigViewModel.scenesSelected
                        }
                    }
                    Label {
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 12
                        anchors.left: parent.left
                        anchors.leftMargin: 40
                        anchors.right: parent.right
                        elide: Text.ElideRight
                        text: scene ? scene.name + "\n" + scene.type : ""
                    }
                    MouseArea {
                        anchors.fill: preview
                        onClicked: ConfigViewModel.activeScene = scene
                        onDoubleClicked: {
                            ConfigViewModel.activeScene = scene
                            ConfigViewModel.previewSelectedScene()
                        }
                    }
                }
            }
        }

        // The player's settings.
        ScrollView {
            Layout.fillHeight: true
            Layout.preferredWidth: 300
            clip: true
            ColumnLayout {
                width: 280
                spacing: 4
                Label { text: "Settings"; font.bold: true; Layout.topMargin: 8 }
                CheckBox {
                    text: "Random scene order"
                    checked: ConfigViewModel.randNextScene
                    onToggled: ConfigViewModel.randNextScene = checked
                }
                CheckBox {
                    text: "Capture sound"
                    checked: ConfigViewModel.captureSound
                    onToggled: ConfigViewModel.captureSound = checked
                }
                CheckBox {
                    text: "Check for new version"
                    checked: ConfigViewModel.checkForNewVersion
                    onToggled: ConfigViewModel.checkForNewVersion = checked
                }
                CheckBox {
                    text: "Send anonymous usage statistics"
                    checked: ConfigViewModel.sendUsageStats
                    onToggled: ConfigViewModel.sendUsageStats = checked
                }
                Label { text: "Render size: " + Math.round(ConfigViewModel.renderTargetSize) + " %" }
                Slider {
                    Layout.fillWidth: true
                    from: 10; to: 100; stepSize: 5
                    value: ConfigViewModel.renderTargetSize
                    onMoved: ConfigViewModel.renderTargetSize = value
                }
                Label { text: "Minimum scene time: " + ConfigViewModel.minSceneTime + " s" }
                SpinBox {
                    from: 1; to: 3600; editable: true
                    value: ConfigViewModel.minSceneTime
                    onValueModified: ConfigViewModel.minSceneTime = value
                }
                Label { text: "Maximum scene time: " + ConfigViewModel.maxSceneTime + " s" }
                SpinBox {
                    from: 1; to: 3600; editable: true
                    value: ConfigViewModel.maxSceneTime
                    onValueModified: ConfigViewModel.maxSceneTime = value
                }
                Label { text: "Silence before pause: " + ConfigViewModel.maxSoundCaptureSilence + " s" }
                SpinBox {
                    from: 0; to: 3600; editable: true
                    value: ConfigViewModel.maxSoundCaptureSilence
                    onValueModified: ConfigViewModel.maxSoundCaptureSilence = value
                }
                Label { text: "Transition time: " + ConfigViewModel.transitionTime.toFixed(1) + " s" }
                Slider {
                    Layout.fillWidth: true
                    from: 0; to: 20; stepSize: 0.5
                    value: ConfigViewModel.transitionTime
                    onMoved: ConfigViewModel.transitionTime = value
                }
                Label { text: "Transition from scale: " + Math.round(ConfigViewModel.transitionFromScale) + " %" }
                Slider {
                    Layout.fillWidth: true
                    from: 0; to: 200; stepSize: 1
                    value: ConfigViewModel.transitionFromScale
                    onMoved: ConfigViewModel.transitionFromScale = value
                }
                Label { text: "Transition to scale: " + Math.round(ConfigViewModel.transitionToScale) + " %" }
                Slider {
                    Layout.fillWidth: true
                    from: 0; to: 200; stepSize: 1
                    value: ConfigViewModel.transitionToScale
                    onMoved: ConfigViewModel.transitionToScale = value
                }
                Label { text: "Post-processing probability: " + Math.round(ConfigViewModel.postProcessingProbability) + " %" }
                Slider {
                    Layout.fillWidth: true
                    from: 0; to: 100; stepSize: 1
                    value: ConfigViewModel.postProcessingProbability
                    onMoved: ConfigViewModel.postProcessingProbability = value
                }
                Label { text: "Selected scenes"; font.bold: true; Layout.topMargin: 8 }
                RowLayout {
                    TextField {
                        id: tagField
                        objectName: "tagField"
                        Layout.fillWidth: true
                        placeholderText: "Tag"
                    }
                    Button {
                        text: "Add"
                        enabled: tagField.text.length > 0
                        onClicked: { ConfigViewModel.addTag(tagField.text); ConfigViewModel.filteredScenes.invalidate() }
                    }
                    Button {
                        text: "Remove"
                        enabled: tagField.text.length > 0
                        onClicked: { ConfigViewModel.removeTag(tagField.text); ConfigViewModel.filteredScenes.invalidate() }
                    }
                }
                RowLayout {
                    Button {
                        text: "Allow relicensing"
                        onClicked: { ConfigViewModel.relicensingPossible(true); ConfigViewModel.filteredScenes.invalidate() }
                    }
                    Button {
                        text: "Forbid"
                        onClicked: { ConfigViewModel.relicensingPossible(false); ConfigViewModel.filteredScenes.invalidate() }
                    }
                }
                Label {
                    visible: ConfigViewModel.activeScene !== null
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: ConfigViewModel.activeScene
                          ? ConfigViewModel.activeScene.name + " by " + ConfigViewModel.activeScene.author
                            + "\nTags: " + ConfigViewModel.activeScene.tags.join(", ")
                          : ""
                }
            }
        }
    }
}

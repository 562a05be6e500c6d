#pragma once
// The page around the game: the few things only the browser's own script
// can do. Each call goes to the page's side in web_page.cpp; the page's
// calls back into the game arrive through the host (web_loop.cpp).
#include <string>

namespace eng::web {

// The page's size in CSS pixels.
void pageSize(int& width, int& height);
// The data folder is copied to the browser's storage soon (several calls
// in a row make one copy).
void persistSoon();
// Opens the phone's camera or its photo library (a file input); the choice
// comes back as a file in the in-memory file system.
void openPhotoInput(bool camera);
// Hands a file to the player as a download (or the phone's share sheet).
// Asks the player for a journal file to import (a file input); the choice
// comes back the way a photo does.
void openJournalInput();
void offerDownload(const std::string& path, const std::string& name, const std::string& mime);
void writeClipboard(const std::string& text);
// Shows a real text field over the canvas (so a phone opens its keyboard),
// or hides it.
void showTextField(bool shown);
// Copies the data folder to storage, then reloads the page into a new run.
void persistAndReload();
// The page learns which host answers its calls, and that a frame is drawn.
void attachHost(void* host, bool headless);
void framePresented();
// The game's work and drawing of one frame, in ms (the page keeps the last ones in
// window.plumoraFrameWork for benchmarks).
void frameWorked(double ms);
// The browser's notifications: asked for (once) when the game first
// schedules one, which follows the player's yes to the game's own ask; shown
// beside the game's banner once allowed.
void notificationsWanted();
void showNotification(const std::string& text);
// A script given by the page ended.
void scriptEnded(int exitCode, const std::string& errors);
// The share, 0 to 1, of the resources the screens need that the page has
// written into the resource root so far (1 for a page that fetches none later).
double resourcesArrived();
// The image set (1, 2 or 3) the game draws with: the page fetches its files.
void imageSetChosen(int set);

}  // namespace eng::web

// Where the game asks the system to make a file durable, the browser's
// version copies the data folder to its storage soon after.
// (This emscripten's fsync goes through WASI's fd_sync; the syscalls are
// kept for the versions that use them.)
mergeInto(LibraryManager.library, {
  fd_sync: function (fd) {
    if (Module['plumoraHost']) Module['plumoraHost'].persistSoon();
    return 0;
  },
  __syscall_fsync: function (fd) {
    if (Module['plumoraHost']) Module['plumoraHost'].persistSoon();
    return 0;
  },
  __syscall_fdatasync: function (fd) {
    if (Module['plumoraHost']) Module['plumoraHost'].persistSoon();
    return 0;
  }
});

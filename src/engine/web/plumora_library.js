// Where the game asks the system to make a file durable, the browser's
// version copies the data folder to its storage soon after.
mergeInto(LibraryManager.library, {
  __syscall_fsync: function (fd) {
    if (Module['plumoraHost']) Module['plumoraHost'].persistSoon();
    return 0;
  },
  __syscall_fdatasync: function (fd) {
    if (Module['plumoraHost']) Module['plumoraHost'].persistSoon();
    return 0;
  }
});

// The page's side of the show window (linked with --js-library): the C++
// back end calls these; the page itself (page/page.js, `tussePage`) keeps the
// canvas, the queue of messages, the Escape key and the dialog.
mergeInto(LibraryManager.library, {
  // Returns to the browser until `start` calls its argument, then goes on
  // where the C++ caller left off. When main returns after such a wait,
  // nobody is there to end the program: the last wake-up does, as callMain
  // would have.
  $webSleep__deps: ['$Asyncify'],
  $webSleep: function(start) {
    return Asyncify.handleSleep(function(wakeUp) {
      if (!webSleep.exitWatched) {
        webSleep.exitWatched = true;
        Asyncify.whenDone().then(function(code) { webSleep.settle(function() { exit(code); }); },
                                 function(error) { webSleep.settle(function() { throw error; }); });
      }
      start(function() { webSleep.settle(wakeUp); });
    });
  },
  // exit() ends the program by throwing; from a wake-up that throw has no
  // caller to stop it.
  $webSleep__postset: 'webSleep.settle = function(run) {' +
    ' try { run(); } catch (e) { if (!(e instanceof ExitStatus) && e !== "unwind") throw e; } };',

  web_window_open: function(title, width, height, scale) {
    tussePage.windowOpen(UTF8ToString(title), width, height, scale);
  },
  web_window_close: function() {
    tussePage.windowClose();
  },
  web_cursor_show: function(visible) {
    tussePage.cursorShow(visible != 0);
  },
  web_frame_presented: function(index, calls, draws) {
    tussePage.framePresented(index, calls, draws);
  },
  web_frame_wait__deps: ['$webSleep'],
  web_frame_wait: function() {
    return webSleep(function(wake) { tussePage.frameWait(wake); });
  },
  web_message_take: function(out) {
    var message = tussePage.messages.shift();
    if (!message)
      return 0;
    HEAP32[out >> 2] = message.kind;
    HEAP32[(out >> 2) + 1] = message.width || 0;
    HEAP32[(out >> 2) + 2] = message.height || 0;
    HEAP32[(out >> 2) + 3] = message.code || 0;
    return 1;
  },
  web_message_post_quit: function(code) {
    tussePage.messages.push({kind: tussePage.message.quit, code: code});
  },
  web_message_post_scale: function(width, height, scale) {
    tussePage.messages.push({kind: tussePage.message.scale, width: width, height: height, code: scale});
    tusseScreen.scaleDrawn(scale);
  },
  web_scale_refused: function(scale) {
    tusseScreen.scaleRefused(scale);
  },
  // Once after the browser gave a lost GL context back: the caller remakes
  // what the layer had made, and the page learns when its picture is back.
  web_gl_take_restored: function() {
    if (!tusse.glRestored)
      return 0;
    tusse.glRestored = false;
    tusseScreen.glRebuilt = true;
    return 1;
  },
  web_screen_next: function(out) {
    var next = tusseScreen.frameNext();
    HEAP32[out >> 2] = next.width;
    HEAP32[(out >> 2) + 1] = next.height;
    HEAP32[(out >> 2) + 2] = next.whole;
    HEAP32[(out >> 2) + 3] = next.render;
  },
  web_screen_size: function(out, resizable) {
    var shown = tusseScreen.frameSize(resizable != 0);
    HEAP32[out >> 2] = shown.width;
    HEAP32[(out >> 2) + 1] = shown.height;
    HEAP32[(out >> 2) + 2] = shown.whole;
  },
  web_grab_wanted: function(index) {
    return tussePage.grabWanted(index) ? 1 : 0;
  },
  web_frame_grab: function(index, rgba, width, height) {
    tussePage.frameGrab(index, HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
  },
  web_seek_taken: function(frame) {
    tussePlayer.seekTaken(frame);
  },
  web_escape_poll: function() {
    return tussePage.escapePoll() ? 1 : 0;
  },
  web_dialog_run__deps: ['$webSleep'],
  web_dialog_run: function(text, caption) {
    var t = UTF8ToString(text), c = UTF8ToString(caption);
    return webSleep(function(wake) { tussePage.dialogRun(c, t, wake); });
  },
});

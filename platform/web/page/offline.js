// The page kept for visits without a network (the worker sw.js), asked for
// once the show's own files have come, so that the worker's copies of them
// need not compete with them; in the recording's place at once.
'use strict';

var tusseOffline = {
  register: function() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext)
      return;
    navigator.serviceWorker.register('sw.js').then(function(registration) {
      tusse.offlineWorker = registration.scope;
    }, function(error) {
      console.info('tusse: the page is not kept for offline visits: ' + error.message);
    });
  },
};

Promise.all([tusseLoad.module, tusseLoad.dataFiles]).then(function() { tusseOffline.register(); });

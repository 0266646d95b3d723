// The page kept for visits without a network (the worker sw.js), asked for
// once the live show's files have come, so that the worker's copies of them
// need not compete with them (a host that lets them be cached gives them
// from the browser's cache). Not where the recording plays instead: a
// browser without what the live show needs would fetch it for nothing.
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

if (tusseLoad.module)
  Promise.all([tusseLoad.module, tusseLoad.dataFiles]).then(function() { tusseOffline.register(); });

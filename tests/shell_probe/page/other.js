"use strict";
window.otherRan = true;

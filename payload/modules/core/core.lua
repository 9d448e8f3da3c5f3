-- The core module: loads the tweaks named in the profile.
local M = {}
function M.load(profile) return profile.tweaks or {} end
return M

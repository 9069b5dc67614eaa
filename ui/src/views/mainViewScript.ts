// The main view and whatever only it uses are a script of their own: the page's
// first screen (setup or unlock) never needs them, so the page starts without
// parsing and running them, and holds less until the vault is open. They load
// while the master password is checked (the setup and unlock screens preload
// them as they submit), and the frame keeps its loading screen until they are
// there.
import { lazyView } from "../lib/lazyView";

export const mainView = lazyView(() => import("./MainView").then((m) => m.MainView));

// The start-up window's script: the static markup, kept up to date with the start-up
// update flow's progress. Loading the bridge installs the function the shell delivers
// events through.
import './theme/startup.css';
import './bridge/bridge';
import { startStartupScreen } from './startup/StartupScreen';

startStartupScreen(document);

// The start-up window's script. Its markup is static; the progress display comes with
// the start-up update flow. Loading the bridge here installs the dispatch function the
// shell delivers events through.
import './theme/startup.css';
import './bridge/bridge';

import './theme/styles.css';
import { mount } from './components/mount';
import { QuickLauncher } from './palette/QuickLauncher';

mount(<QuickLauncher />);

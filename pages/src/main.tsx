import './theme/styles.css';
import { mount } from './components/mount';
import { AppShell } from './app/AppShell';

mount(<AppShell />);

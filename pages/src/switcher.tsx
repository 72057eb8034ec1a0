import './theme/styles.css';
import { mount } from './components/mount';
import { ProjectSwitcher } from './palette/ProjectSwitcher';

mount(<ProjectSwitcher />);

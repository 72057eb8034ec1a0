import './theme/styles.css';
import { mount } from './components/mount';
import { Placeholder } from './components/Placeholder';

mount(<Placeholder title="Быстрый запуск" palette />);

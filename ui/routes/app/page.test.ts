// The app's home placeholder renders in the component test setup.
import { render, screen } from '@testing-library/svelte';
import { expect, it } from 'vitest';
import Page from './+page.svelte';

it('shows the product name', () => {
	render(Page);
	expect(screen.getByRole('heading', { name: 'Halvix' })).toBeTruthy();
});
